// The program's version and the comparison of version texts.

/** The running program's version (shown in the title bar, sent to the version endpoint). */
export const CURRENT_VERSION = 'v1.0.26';

/** Lower case, one leading "v" removed, trimmed. */
export function normalizeVersion(v: string | null | undefined): string {
  const lower = String(v ?? '').toLowerCase();
  return (lower.startsWith('v') ? lower.slice(1) : lower).trim();
}

/** Both non-empty and equal after normalising. */
export function isSameVersion(a: string | null | undefined, b: string | null | undefined): boolean {
  const x = normalizeVersion(a);
  const y = normalizeVersion(b);
  return x !== '' && y !== '' && x === y;
}

/** The local storage key of the snooze for a latest version. */
export function snoozeKey(latestVersion: string): string {
  return `vornic_update_snooze_${String(latestVersion).toLowerCase()}`;
}

export const SNOOZE_MS = 24 * 60 * 60 * 1000;
