// The window idles in the tray for hours: nothing on the page may animate without end.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..');

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path);
    return /\.(tsx?|css)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('idle cost', () => {
  it('no endless animations in the sources (ping, pulse, bounce, infinite)', () => {
    const offenders = files(SRC).flatMap((file) =>
      readFileSync(file, 'utf8')
        .split('\n')
        .map((line, i) => [line, i + 1] as const)
        .filter(([line]) => /animate-(ping|pulse|bounce)\b|\binfinite\b/.test(line))
        .map(([line, n]) => `${file.slice(SRC.length + 1)}:${n}: ${line.trim()}`),
    );
    expect(offenders).toEqual([]);
  });

  it('the style sheet honours reduced motion', () => {
    const css = readFileSync(join(SRC, 'styles', 'index.css'), 'utf8');
    expect(css).toMatch(/@media \(prefers-reduced-motion: reduce\)/);
  });
});
