// One failing part shows its own small error panel, leaves its neighbours alone and renders again
// once its inputs change; wire values of the update record are coerced before any view sees them.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { coerceVersionRecord } from '../../services/updateCheck';
import { closeUpdateDialog, openUpdateDialog } from '../../services/updateDialog';
import type { AppVersionRecord } from '../../api/types';
import { createTestStore } from '../plans/testStore';
import { TestStoreProvider } from '../plans/TestStoreProvider';
import NoticeOverlays from '../notices/NoticeOverlays';
import { FailSafe } from './FailSafe';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Part({ value }: { value: unknown }) {
  return <span>{(value as { toUpperCase(): string }).toUpperCase()}</span>;
}

describe('FailSafe', () => {
  it('contains a render error, keeps the neighbours and recovers when its inputs change', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = (value: unknown) => (
      <>
        <FailSafe name="a" resetKeys={[value]}>
          <Part value={value} />
        </FailSafe>
        <FailSafe name="b" resetKeys={[]}>
          <span>neighbour</span>
        </FailSafe>
      </>
    );
    const { rerender, container } = render(view(['a list']));
    expect(container.querySelector('[data-failsafe="a"]')).toBeTruthy();
    expect(screen.getByText('neighbour')).toBeTruthy();
    rerender(view('text'));
    expect(container.querySelector('[data-failsafe="a"]')).toBeNull();
    expect(screen.getByText('TEXT')).toBeTruthy();
  });
});

describe('update record from the wire', () => {
  it.each([
    [{ changelog: ['修复 A', '', '新增 B'] }, '修复 A\n新增 B'],
    [{ changelog: 'one\ntwo' }, 'one\ntwo'],
    [{ changelog: { text: 'x' } }, ''],
    [{ changelog: null }, ''],
  ])('changelog %j', (over, changelog) => {
    expect(coerceVersionRecord({ hasUpdate: true, latestVersion: '1.0.30', ...over })?.changelog).toBe(changelog);
  });

  it.each([[null], ['text'], [42]])('a record that is not an object (%j) is none', (raw) => {
    expect(coerceVersionRecord(raw)).toBeNull();
  });

  it('a list changelog neither breaks the update dialog nor keeps the support modal shut', async () => {
    const store = createTestStore({ isContactModalOpen: true });
    const record = { hasUpdate: true, latestVersion: '1.0.30', currentVersion: '1.0.26', forceUpdate: false, downloadUrl: 'http://x/a.exe', fileSizeBytes: 10, changelog: ['修复 A', '新增 B'] } as unknown as AppVersionRecord;
    render(
      <TestStoreProvider store={store}>
        <NoticeOverlays />
      </TestStoreProvider>,
    );
    await act(async () => openUpdateDialog(record));
    expect(screen.getByTestId('support-modal')).toBeTruthy();
    expect(screen.getByTestId('update-dialog')).toBeTruthy();
    act(() => closeUpdateDialog());
  });
});
