// The in-page downloader's figures: percent, speed, time left, megabytes, file name and size texts.
import type { AppVersionRecord, Platform } from '../api/types';

export const MB = 1_048_576;
/** Assumed size when neither the server nor the version record gives one. */
export const FALLBACK_TOTAL_BYTES = 4_140_000;
/** Smallest interval between two display updates, in seconds. */
export const UPDATE_INTERVAL_S = 0.15;

/** received / total × 100, rounded and clamped to 1..100. */
export function progressPercent(received: number, total: number): number {
  if (!(total > 0)) return 1;
  return Math.min(100, Math.max(1, Math.round((received / total) * 100)));
}

/** Bytes per second since the last update; the interval counts as at least 0.05 s. */
export function speedBytesPerSecond(bytesSince: number, secondsSince: number): number {
  return bytesSince / Math.max(0.05, secondsSince);
}

/** "3.2 MB/s". */
export function speedText(bytesPerSecond: number): string {
  return `${(bytesPerSecond / MB).toFixed(1)} MB/s`;
}

/** Seconds left, rounded up, or null ("即将完成") when the speed is 0. */
export function secondsLeft(total: number, received: number, bytesPerSecond: number): number | null {
  if (!(bytesPerSecond > 0)) return null;
  return Math.ceil(Math.max(0, total - received) / bytesPerSecond);
}

/** Megabytes with one decimal ("3.9"). */
export function megabytes(bytes: number): string {
  return (bytes / MB).toFixed(1);
}

/** The total to count against: the Content-Length header, else the record's size, else the fallback. */
export function downloadTotal(contentLength: string | null, fileSizeBytes: number | undefined): number {
  const header = contentLength === null ? NaN : Number(contentLength);
  if (Number.isFinite(header) && header > 0) return header;
  if (fileSizeBytes && fileSizeBytes > 0) return fileSizeBytes;
  return FALLBACK_TOTAL_BYTES;
}

/**
 * The installer's file name: the last "/" segment of the download address (query and fragment
 * left out); without one, the platform's default name. Linux gets a package name, never an ".exe".
 */
export function installerFileName(record: Pick<AppVersionRecord, 'downloadUrl' | 'latestVersion'>, platform: Platform): string {
  const path = (record.downloadUrl ?? '').split(/[?#]/)[0] ?? '';
  let last = path.slice(path.lastIndexOf('/') + 1);
  try {
    last = decodeURIComponent(last);
  } catch {
    // keep the raw segment
  }
  if (last) return last;
  const v = record.latestVersion;
  if (platform === 'macos') return `Vornic-AI-${v}-arm64.dmg`;
  if (platform === 'linux') return `Vornic-AI-${v}-x86_64.AppImage`;
  return `Vornic-AI-Setup-${v}.exe`;
}

/** "12.3 MB" from the record's size, else the platform's estimate ("8.0 MB" on macOS, "4.0 MB"), marked estimated. */
export function installerSize(fileSizeBytes: number | undefined, platform: Platform): { text: string; estimated: boolean } {
  if (fileSizeBytes && fileSizeBytes > 0) return { text: `${megabytes(fileSizeBytes)} MB`, estimated: false };
  return { text: platform === 'macos' ? '8.0 MB' : '4.0 MB', estimated: true };
}

const SLICE = 32_768;

/** Base64 of the bytes, turning them into text in slices of 32,768 bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

/** Joins received chunks into one array. */
export function joinChunks(chunks: readonly Uint8Array[], size: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}
