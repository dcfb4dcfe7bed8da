// Test support for the one-language tests: the sandbox cloud with every Chinese text it sends kept
// aside, and the Chinese the page shows on screen besides those texts.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { startCloud, type CloudFixture } from '../store/sandbox.test-support';

/** Runs of Han characters: the unified ideographs, extension A and the compatibility block. */
const HAN_RUNS = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]+/g;
const HAN_CHARACTER = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;

export interface RecordingCloud {
  cloud: CloudFixture;
  /** Every text with Chinese characters the cloud sent in a response body (plan names, notices...). */
  cloudTexts: Set<string>;
}

function collect(node: unknown, into: Set<string>): void {
  if (typeof node === 'string') {
    if (HAN_CHARACTER.test(node)) into.add(node);
  } else if (Array.isArray(node)) node.forEach((item) => collect(item, into));
  else if (node && typeof node === 'object') Object.values(node).forEach((value) => collect(value, into));
}

/**
 * The sandbox cloud, with `fetch` wrapped to keep every Chinese text of its JSON answers, and the
 * console's errors and warnings silenced (the page logs the failures these tests provoke).
 */
export async function startRecordingCloud(): Promise<RecordingCloud> {
  const cloud = await startCloud();
  const cloudTexts = new Set<string>();
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const response = await realFetch(input, init);
    try {
      collect(JSON.parse(await response.clone().text()), cloudTexts);
    } catch {
      // not JSON
    }
    return response;
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  return { cloud, cloudTexts };
}

/** Lets the page's timers, requests and renders run for a moment. */
export const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 400)));

/**
 * The Chinese runs on screen once the cloud's texts and the `allowed` texts are taken out. A run that
 * is part of some cloud text (a text shown in pieces, such as a plan name) is the cloud's as well.
 */
export function chineseOnScreen(cloudTexts: ReadonlySet<string>, allowed: readonly string[] = []): string[] {
  let text = document.body.textContent ?? '';
  // the longest texts first, so that a text inside another is taken out with it
  for (const s of [...cloudTexts, ...allowed].sort((a, b) => b.length - a.length)) text = text.split(s).join(' ');
  const runs = text.match(HAN_RUNS) ?? [];
  return [...new Set(runs.filter((run) => ![...cloudTexts].some((s) => s.includes(run))))];
}
