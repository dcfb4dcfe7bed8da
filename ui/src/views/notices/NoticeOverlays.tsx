// Overlays of this area, mounted once by the frame: the notice pop-up, the update dialog, the support modal.
import { NoticePopup } from './NoticePopup';
import { SupportModal } from './SupportModal';
import { UpdateDialog } from './UpdateDialog';

export default function NoticeOverlays() {
  return (
    <>
      <SupportModal />
      <NoticePopup />
      <UpdateDialog />
    </>
  );
}
