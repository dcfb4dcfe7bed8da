// Local storage access: values already stored are not written again, failures read as missing.
import { afterEach, describe, expect, it } from 'vitest';
import { MemoryStorage, readItem, setStorage, writeItem } from './storage';

afterEach(() => setStorage(undefined));

class CountingStorage extends MemoryStorage {
  writes = 0;
  refuse = false;
  override setItem(key: string, value: string): void {
    if (this.refuse) throw new Error('QuotaExceededError');
    this.writes++;
    super.setItem(key, value);
  }
}

describe('writeItem', () => {
  it('writes a new or changed value once and skips the value already there', () => {
    const s = new CountingStorage();
    setStorage(s);
    // [value, writes after the call]
    const steps: Array<[string, number]> = [['a', 1], ['a', 1], ['b', 2], ['b', 2], ['', 3], ['', 3], ['a', 4]];
    for (const [value, writes] of steps) {
      expect(writeItem('k', value)).toBe(true);
      expect(readItem('k')).toBe(value);
      expect(s.writes, `after writing "${value}"`).toBe(writes);
    }
  });

  it('a refused write answers false, the same value stored before still answers true', () => {
    const s = new CountingStorage();
    setStorage(s);
    writeItem('k', 'kept');
    s.refuse = true;
    expect(writeItem('k', 'new')).toBe(false);
    expect(readItem('k')).toBe('kept');
    expect(writeItem('k', 'kept')).toBe(true);
    setStorage(null);
    expect(writeItem('k', 'x')).toBe(false);
  });
});
