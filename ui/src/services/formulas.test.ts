import { describe, expect, it } from 'vitest';
import {
  bytesToBase64,
  downloadTotal,
  installerFileName,
  installerSize,
  megabytes,
  progressPercent,
  secondsLeft,
  speedBytesPerSecond,
  speedText,
} from './downloadMath';
import { isSameVersion, normalizeVersion, snoozeKey } from './version';

describe('downloader figures', () => {
  it.each([
    [0, 1000, 1],
    [4, 1000, 1],
    [505, 1000, 51],
    [1000, 1000, 100],
    [1500, 1000, 100], // a server sending more than announced
  ])('%d of %d bytes is %d %%', (received, total, pct) => {
    expect(progressPercent(received, total)).toBe(pct);
  });

  it.each([
    [1_048_576, 1, '1.0 MB/s'],
    [524_288, 0.25, '2.0 MB/s'],
    [104_858, 0.01, '2.0 MB/s'], // the interval counts as at least 0.05 s
  ])('%d bytes in %d s is %s', (bytes, seconds, text) => {
    expect(speedText(speedBytesPerSecond(bytes, seconds))).toBe(text);
  });

  it.each([
    [4_000_000, 1_000_000, 1_000_000, 3],
    [4_000_000, 1_000_000, 2_000_000, 2], // 1.5 s rounds up
    [4_000_000, 4_000_000, 1_000_000, 0],
    [4_000_000, 1_000_000, 0, null], // "即将完成"
  ])('total %d, received %d at %d B/s leaves %s s', (total, received, speed, left) => {
    expect(secondsLeft(total, received, speed)).toBe(left);
  });

  it.each([
    ['3145728', 100, 3_145_728],
    [null, 262_144, 262_144], // no Content-Length: the record's size
    [null, 0, 4_140_000],
    ['abc', undefined, 4_140_000],
  ])('total from header %s and size %s is %d', (header, size, total) => {
    expect(downloadTotal(header, size)).toBe(total);
  });

  it('shows megabytes with one decimal', () => {
    expect(megabytes(4_140_000)).toBe('3.9');
    expect(megabytes(0)).toBe('0.0');
  });

  it.each([
    ['https://x/downloads/Vornic-AI-Setup-v1.0.27.exe', 'windows', 'Vornic-AI-Setup-v1.0.27.exe'],
    ['https://x/downloads/Vornic%20AI.exe?sig=1', 'windows', 'Vornic AI.exe'],
    ['', 'windows', 'Vornic-AI-Setup-v1.0.27.exe'],
    ['', 'macos', 'Vornic-AI-v1.0.27-arm64.dmg'],
    ['', 'linux', 'Vornic-AI-v1.0.27-x86_64.AppImage'],
    ['https://x/downloads/', 'windows', 'Vornic-AI-Setup-v1.0.27.exe'],
  ] as const)('file name of "%s" on %s', (downloadUrl, platform, name) => {
    expect(installerFileName({ downloadUrl, latestVersion: 'v1.0.27' }, platform)).toBe(name);
  });

  it.each([
    [13_002_342, 'windows', { text: '12.4 MB', estimated: false }],
    [0, 'macos', { text: '8.0 MB', estimated: true }],
    [undefined, 'windows', { text: '4.0 MB', estimated: true }],
  ] as const)('size of %s on %s', (bytes, platform, size) => {
    expect(installerSize(bytes, platform)).toEqual(size);
  });

  it('encodes Base64 across the 32 KiB slices', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(bytesToBase64(new Uint8Array())).toBe('');
  });
});

describe('version comparison', () => {
  it.each([
    ['v1.0.26', 'v1.0.26', true],
    ['V1.0.26', 'v1.0.26', true],
    ['1.0.26', 'v1.0.26', true],
    ['v1.0.26 ', 'v1.0.26', true],
    ['vv1.0.26', 'v1.0.26', false], // one leading v only
    ['v1.0.27', 'v1.0.26', false],
    ['', '', false],
    ['v', 'v', false],
  ])('%s and %s: same is %s', (a, b, same) => {
    expect(isSameVersion(a, b)).toBe(same);
  });

  it('normalises and keys the snooze by the latest version in lower case', () => {
    expect(normalizeVersion(' V2.0 ')).toBe(' v2.0'.trim());
    expect(snoozeKey('V1.0.27')).toBe('vornic_update_snooze_v1.0.27');
  });
});
