// Development preview of the plan and shop views over the test store, signed in to a sandbox cloud:
// `npx vite` then /preview/plans.html?api=<sandbox API URL>&locale=en-US&theme=dark&tab=shop.
// Not part of the built page; used for screenshots until the views run inside the full frame.
import { createRoot } from 'react-dom/client';
import '../../styles/index.css';
import { fetchPublicPlans } from '../../api/endpoints';
import { toStorePlan } from '../../api/mapping';
import { writeItem, StorageKeys } from '../../api/storage';
import { loadLocale, setLocale } from '../../i18n';
import { useAppStore } from '../../store/context';
import type { MainTab } from '../../store/types';
import ShopView from '../shop/ShopView';
import WalletView from '../shop/WalletView';
import PlanOverlays from './PlanOverlays';
import PlansView from './PlansView';
import { createTestStore } from './testStore';
import { TestStoreProvider } from './TestStoreProvider';

function Frame() {
  const store = useAppStore();
  const View = store.activeTab === 'shop' ? ShopView : store.activeTab === 'wallet-recharge' ? WalletView : PlansView;
  return (
    <div className="h-full overflow-y-auto bg-gradient-to-br from-slate-50 via-white to-violet-50/40 px-8 py-6 dark:from-slate-950 dark:via-slate-950 dark:to-violet-950/30">
      <View />
      <PlanOverlays />
    </div>
  );
}

async function start() {
  const q = new URLSearchParams(location.search);
  writeItem(StorageKeys.customApiBase, q.get('api') ?? '');
  const locale = q.get('locale') ?? 'zh-CN';
  await loadLocale(locale as 'zh-CN');
  setLocale(locale);
  if (q.get('theme') === 'dark') document.documentElement.classList.add('dark');
  const store = createTestStore({ activeTab: (q.get('tab') as MainTab) ?? 'plans' });
  (window as unknown as { __previewStore: unknown }).__previewStore = store;
  const offers = await fetchPublicPlans().catch(() => null);
  if (offers?.length) store.setState({ storePlans: offers.map(toStorePlan) });
  if (q.get('signin') !== '0') {
    await store.getState().login(q.get('email') ?? 'demo@vornic.local', q.get('password') ?? 'vornic-demo-2026');
    await store.getState().fetchBrandSettings();
  }
  createRoot(document.getElementById('root')!).render(
    <TestStoreProvider store={store}>
      <Frame />
    </TestStoreProvider>,
  );
}

void start();
