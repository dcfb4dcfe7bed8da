// Overlays of this area, mounted once by the frame: the notice pop-up, the update dialog, the support modal.
import { useSyncExternalStore } from 'react';
import { getUpdateDialog, subscribeUpdateDialog } from '../../services/updateDialog';
import { useAppStore } from '../../store/context';
import { FailSafe } from '../frame/FailSafe';
import { NoticePopup } from './NoticePopup';
import { SupportModal } from './SupportModal';
import { UpdateDialog } from './UpdateDialog';

/** Each overlay fails on its own: a broken update record never keeps the support modal or a notice shut. */
export default function NoticeOverlays() {
  const store = useAppStore();
  const update = useSyncExternalStore(subscribeUpdateDialog, getUpdateDialog, getUpdateDialog);
  return (
    <>
      <FailSafe name="support modal" resetKeys={[store.isContactModalOpen, store.brandSettings]} floating>
        <SupportModal />
      </FailSafe>
      <FailSafe name="notice pop-up" resetKeys={[store]} floating>
        <NoticePopup />
      </FailSafe>
      <FailSafe name="update dialog" resetKeys={[update]} floating>
        <UpdateDialog />
      </FailSafe>
    </>
  );
}
