// While the statistics view is shown and signed in: a reload when the window gains focus and every
// 20 s while the document is visible.
export const STATS_RELOAD_MS = 20_000;

export interface ReloadTarget {
  addEventListener(type: 'focus', listener: () => void): void;
  removeEventListener(type: 'focus', listener: () => void): void;
}

export function startStatsReloads(
  reload: () => void,
  isVisible: () => boolean = () => document.visibilityState === 'visible',
  target: ReloadTarget = window,
): () => void {
  const onFocus = () => reload();
  target.addEventListener('focus', onFocus);
  const timer = setInterval(() => {
    if (isVisible()) reload();
  }, STATS_RELOAD_MS);
  return () => {
    clearInterval(timer);
    target.removeEventListener('focus', onFocus);
  };
}
