// Overlays of the plans area mounted once by the frame: the API key modal and the plan-shop modal.
import { useAppStore } from '../../store/context';
import { PlanShopModal } from '../shop/PlanShopModal';
import { ApiKeyModal } from './ApiKeyModal';

export default function PlanOverlays() {
  const store = useAppStore();
  return (
    <>
      {store.isApiKeyModalOpen ? <ApiKeyModal /> : null}
      {store.activeModal === 'planShop' ? <PlanShopModal /> : null}
    </>
  );
}
