// The last main tab: the last active tab other than the support chat and the wallet top-up, so views
// opened from anywhere can send the person back where they came from.
import type { MainTab } from '../../store/types';

const TRANSIENT: readonly MainTab[] = ['support-chat', 'wallet-recharge'];
let lastMainTab: MainTab = 'plans';

export function isMainTab(tab: MainTab): boolean {
  return !TRANSIENT.includes(tab);
}

export function rememberTab(tab: MainTab): void {
  if (isMainTab(tab)) lastMainTab = tab;
}

export function getLastMainTab(): MainTab {
  return lastMainTab;
}

export function resetNavigationForTests(): void {
  lastMainTab = 'plans';
}
