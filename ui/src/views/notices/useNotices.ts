import { useSyncExternalStore } from 'react';
import { getNoticeState, subscribeNotices, type NoticeState } from '../../services/notices';

export function useNotices(): NoticeState {
  return useSyncExternalStore(subscribeNotices, getNoticeState, getNoticeState);
}
