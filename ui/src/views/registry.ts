// Where the frame finds the views of each area. Each area's view module is loaded on demand, so the
// initial JavaScript stays small. A tab without a view shows the frame's "not yet available" panel.
//
// Tab views render inside the main area; overlays (modals, dialogs, pop-ups) are mounted once by the
// frame and decide from the store (or their own module state) whether they are open.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { MainTab } from '../store/types';

type LazyView = LazyExoticComponent<ComponentType>;

export const TAB_VIEWS: Partial<Record<MainTab, LazyView>> = {
  // -- plans, plan store, wallet --
  plans: lazy(() => import('./plans/PlansView')),
  shop: lazy(() => import('./shop/ShopView')),
  'wallet-recharge': lazy(() => import('./shop/WalletView')),

  // -- ledger, statistics, notices, support --
  transactions: lazy(() => import('./ledger/LedgerView')),
  analytics: lazy(() => import('./stats/StatsView')),
  notifications: lazy(() => import('./notices/NoticesView')),
  'support-chat': lazy(() => import('./notices/SupportChatView')),

  // -- request log of the local gateway --
  requests: lazy(() => import('./requests/RequestsView')),

  // -- settings --
  settings: lazy(() => import('./settings/SettingsView')),
};

export const OVERLAYS: LazyView[] = [
  // -- sign-in --
  lazy(() => import('./auth/AuthModal')),

  // -- launch, diagnostics, image guide --
  lazy(() => import('./launch/LaunchOverlays')),

  // -- plans, plan store, wallet --
  lazy(() => import('./plans/PlanOverlays')),

  // -- notices, update, support --
  lazy(() => import('./notices/NoticeOverlays')),
];

export { lazy };
