// While the window is hidden in the tray the store keeps working but the views do not render; they
// render the latest state once when the window is shown again.
import { describe, expect, it, vi } from 'vitest';
import { renderWhileShown } from './AppStoreProvider';
import { createContainer } from './container';
import { initialState } from './createStore';

function fakeDocument(state: 'visible' | 'hidden') {
  const target = new EventTarget();
  const doc = Object.assign(target, { visibilityState: state as string });
  const show = (next: 'visible' | 'hidden') => {
    doc.visibilityState = next;
    doc.dispatchEvent(new Event('visibilitychange'));
  };
  return { doc, show };
}

describe('renderWhileShown', () => {
  it('passes changes on while shown, holds them while hidden and renders once when shown again', () => {
    const container = createContainer(initialState());
    const { doc, show } = fakeDocument('visible');
    const render = vi.fn();
    const unsubscribe = renderWhileShown(container.subscribe, doc)(render);

    container.setState({ isLoadingPlans: true });
    expect(render).toHaveBeenCalledTimes(1);

    show('hidden');
    for (let i = 1; i <= 3; i += 1) container.setState({ activeTab: i % 2 ? 'shop' : 'plans' });
    expect(render).toHaveBeenCalledTimes(1);
    expect(container.getState().activeTab).toBe('shop'); // the store itself kept working

    show('visible');
    expect(render).toHaveBeenCalledTimes(2);
    show('hidden');
    show('visible'); // nothing changed meanwhile: no render
    expect(render).toHaveBeenCalledTimes(2);

    unsubscribe();
    container.setState({ isLoadingPlans: false });
    show('hidden');
    show('visible');
    expect(render).toHaveBeenCalledTimes(2);
  });

  it('without a document every change renders', () => {
    const container = createContainer(initialState());
    const render = vi.fn();
    renderWhileShown(container.subscribe, null)(render);
    container.setState({ isLoadingPlans: true });
    expect(render).toHaveBeenCalledTimes(1);
  });
});
