// Overlays of the plans area mounted once by the frame: the API key modal and the plan-shop modal.
import { useAppStore } from '../../store/context';
import { PlanShopModal } from '../shop/PlanShopModal';
import { FailSafe } from '../frame/FailSafe';
import { ApiKeyModal } from './ApiKeyModal';

export default function PlanOverlays() {
  const store = useAppStore();
  return (
    <>
      <FailSafe name="API key modal" resetKeys={[store]} floating>
        {store.isApiKeyModalOpen ? <ApiKeyModal /> : null}
      </FailSafe>
      <FailSafe name="plan shop" resetKeys={[store]} floating>
        {store.activeModal === 'planShop' ? <PlanShopModal /> : null}
      </FailSafe>
    </>
  );
}
