// Which launch-area overlays are open that the store does not track: the image-plan guide (opened
// from an image plan's card, with that plan) and the Codex launch preview (opened from the Codex
// card). Other areas open the guide with openImageGuide(plan).
import { useSyncExternalStore } from 'react';
import type { Plan } from '../../api/records';

interface OverlayState {
  imageGuidePlan: Plan | null;
  codexPreviewOpen: boolean;
}

/** The window event other areas send to open the image-plan guide (detail: { planId }). */
export const OPEN_IMAGE_GUIDE_EVENT = 'vornic:open-image-guide';

let state: OverlayState = { imageGuidePlan: null, codexPreviewOpen: false };
const listeners = new Set<() => void>();

function set(patch: Partial<OverlayState>): void {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

export function openImageGuide(plan: Plan): void {
  set({ imageGuidePlan: plan });
}

export function closeImageGuide(): void {
  set({ imageGuidePlan: null });
}

export function openCodexPreview(): void {
  set({ codexPreviewOpen: true });
}

export function closeCodexPreview(): void {
  set({ codexPreviewOpen: false });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useOverlayState(): OverlayState {
  return useSyncExternalStore(subscribe, () => state, () => state);
}
