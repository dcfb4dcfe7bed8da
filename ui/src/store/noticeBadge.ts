// The number of unread notices shown on the sidebar. The notices service sets it; the frame reads it.
type Listener = () => void;

let count = 0;
const listeners = new Set<Listener>();

export function getUnreadNoticeCount(): number {
  return count;
}

export function setUnreadNoticeCount(next: number): void {
  const value = Number.isFinite(next) && next > 0 ? Math.floor(next) : 0;
  if (value === count) return;
  count = value;
  for (const listener of [...listeners]) listener();
}

export function subscribeUnreadNoticeCount(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
