import { useSyncExternalStore } from 'react';
import { getUnreadNoticeCount, subscribeUnreadNoticeCount } from '../../store/noticeBadge';

export function useUnreadNoticeCount(): number {
  return useSyncExternalStore(subscribeUnreadNoticeCount, getUnreadNoticeCount, getUnreadNoticeCount);
}
