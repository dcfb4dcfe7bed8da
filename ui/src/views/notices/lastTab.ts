// The last main tab other than the support chat, for the chat's "back" button.
import type { MainTab } from '../../store/types';

let lastMainTab: MainTab = 'plans';

export function rememberMainTab(tab: MainTab): void {
  if (tab !== 'support-chat') lastMainTab = tab;
}

export function getLastMainTab(): MainTab {
  return lastMainTab;
}
