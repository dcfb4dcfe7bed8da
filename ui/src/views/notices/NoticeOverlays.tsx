// Overlays of this area, mounted once by the frame: the notice pop-up, the update dialog, the support modal.
import { useEffect } from 'react';
import { useAppStore } from '../../store/context';
import { rememberMainTab } from './lastTab';
import { NoticePopup } from './NoticePopup';
import { SupportModal } from './SupportModal';
import { UpdateDialog } from './UpdateDialog';

export default function NoticeOverlays() {
  const { activeTab } = useAppStore();
  useEffect(() => rememberMainTab(activeTab), [activeTab]);
  return (
    <>
      <SupportModal />
      <NoticePopup />
      <UpdateDialog />
    </>
  );
}
