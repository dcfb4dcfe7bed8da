// The statistics view shows a failed load as a failure, never as "no calls" with a 100% success rate.
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveToken } from '../../api/client';
import { MemoryStorage, setStorage } from '../../api/storage';
import { installFakeFetch, type FakeReply } from '../../test-support';
import { createTestStore, GUEST } from '../plans/testStore';
import { TestStoreProvider } from '../plans/TestStoreProvider';
import StatsView from './StatsView';

beforeEach(() => {
  setStorage(new MemoryStorage());
  saveToken('tok');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setStorage(undefined);
});

const kpi = (totalRequests: number, successRatePercent: number) => ({
  kpi: { totalRequests, requestsDetail: { success: totalRequests }, totalTokens: 10, tokensDetail: {}, cacheAndReasoning: 0, cacheDetail: {}, successRatePercent },
  hourlyTrend: [],
});

function mount(analytics: FakeReply, requests: FakeReply = { body: { code: 0, data: { logs: [], total: 0 } } }) {
  installFakeFetch((url) => (url.includes('/user/analytics') ? analytics : url.includes('/user/requests') ? requests : { body: { code: 0, data: null } }));
  const store = createTestStore({ user: { ...GUEST, email: 'a@b.c', isLoggedIn: true } });
  render(
    <TestStoreProvider store={store}>
      <StatsView />
    </TestStoreProvider>,
  );
}

const values = () => screen.getAllByTestId('kpi-value').map((e) => e.textContent);

describe('statistics view', () => {
  it.each([
    { name: 'the summary fails', analytics: { status: 500, body: { code: 500, message: 'boom' } } as FakeReply, requests: undefined },
    { name: 'the request log fails', analytics: { body: { code: 0, data: kpi(0, 100) } } as FakeReply, requests: 'failed-to-fetch' as FakeReply },
  ])('$name: a failure notice, no "no calls" notice, no figures', async ({ analytics, requests }) => {
    mount(analytics, requests);
    await screen.findByTestId('stats-error');
    expect(screen.queryByTestId('stats-empty')).toBeNull();
    expect(values()).toEqual(['—', '—', '—', '—']);
  });

  it.each([
    { total: 0, rate: 100, expected: '—', empty: true },
    { total: 40, rate: 97.5, expected: '97.5%', empty: false },
  ])('a load that worked with $total requests shows the success rate as $expected', async ({ total, rate, expected, empty }) => {
    mount({ body: { code: 0, data: kpi(total, rate) } });
    // "—" is also what the view shows while loading: wait for the loaded view as a whole
    await waitFor(() => {
      expect(values()[3]).toBe(expected);
      expect(screen.queryByTestId('stats-empty') !== null).toBe(empty);
    });
    expect(screen.queryByTestId('stats-error')).toBeNull();
  });
});
