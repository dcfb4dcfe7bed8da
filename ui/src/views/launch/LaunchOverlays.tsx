// The launch area's overlays, mounted once by the frame: the launch modal, the Codex launch
// preview, the image-plan guide and the diagnostics modal. Each shows while its state says so.
import { useAppStore } from '../../store/context';
import CodexPreview from './CodexPreview';
import DiagnosticsModal from './DiagnosticsModal';
import ImageGuide from './ImageGuide';
import LaunchModal from './LaunchModal';
import { useOverlayState } from './overlayState';

export default function LaunchOverlays() {
  const store = useAppStore();
  const overlays = useOverlayState();
  return (
    <>
      {store.isLaunchModalOpen && <LaunchModal />}
      {overlays.codexPreviewOpen && <CodexPreview />}
      {overlays.imageGuidePlan && <ImageGuide plan={overlays.imageGuidePlan} />}
      {store.activeModal === 'diagnostics' && <DiagnosticsModal />}
    </>
  );
}
