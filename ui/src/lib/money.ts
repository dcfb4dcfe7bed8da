// Dollar amounts as the page computes and shows them: decimal rounding to cents, price texts.
import { roundTo } from '../api/mapping';

/**
 * Cents of a computed amount, rounded in decimal form: the binary noise of a product is dropped
 * first (1.15 × 100 is 115, not 114.99999999999999), then halves go up (2.675 gives 2.68).
 */
export function round2(value: number): number {
  return roundTo(roundTo(value, 9), 2);
}

/** Money as shown: two decimals, rounded in decimal form (2.675 gives "2.68"). */
export function money(value: number): string {
  const n = Number.isFinite(value) ? round2(value) : 0;
  return (Object.is(n, -0) ? 0 : n).toFixed(2);
}

/** The number in a price text ("$7.00", "US$ 19.9"): digits and "." only; the fallback when that fails. */
export function priceOf(text: string | null | undefined, fallback: number): number {
  const digits = String(text ?? '').replace(/[^\d.]/g, '');
  const n = digits === '' ? NaN : Number(digits);
  return Number.isFinite(n) ? n : fallback;
}
