// The launch area's overlays, mounted once by the frame: the launch modal, the Codex launch
// preview, the image-plan guide and the diagnostics modal. Each shows while its state says so.
import { useEffect } from 'react';
import { useAppStore } from '../../store/context';
import CodexPreview from './CodexPreview';
import DiagnosticsModal from './DiagnosticsModal';
import ImageGuide from './ImageGuide';
import LaunchModal from './LaunchModal';
import { FailSafe } from '../frame/FailSafe';
import { OPEN_IMAGE_GUIDE_EVENT, openImageGuide, useOverlayState } from './overlayState';

export default function LaunchOverlays() {
  const store = useAppStore();
  const overlays = useOverlayState();
  const plans = store.plans;

  // The plans view asks for the image-plan guide with a window event naming the plan.
  useEffect(() => {
    const onOpen = (event: Event) => {
      const planId = (event as CustomEvent<{ planId?: string }>).detail?.planId;
      const plan = plans.find((p) => p.id === planId);
      if (plan) openImageGuide(plan);
    };
    window.addEventListener(OPEN_IMAGE_GUIDE_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_IMAGE_GUIDE_EVENT, onOpen);
  }, [plans]);
  return (
    <>
      <FailSafe name="launch modal" resetKeys={[store]} floating>
        {store.isLaunchModalOpen && <LaunchModal />}
      </FailSafe>
      <FailSafe name="Codex preview" resetKeys={[overlays.codexPreviewOpen, store]} floating>
        {overlays.codexPreviewOpen && <CodexPreview />}
      </FailSafe>
      <FailSafe name="image guide" resetKeys={[overlays.imageGuidePlan]} floating>
        {overlays.imageGuidePlan && <ImageGuide plan={overlays.imageGuidePlan} />}
      </FailSafe>
      <FailSafe name="diagnostics" resetKeys={[store]} floating>
        {store.activeModal === 'diagnostics' && <DiagnosticsModal />}
      </FailSafe>
    </>
  );
}
