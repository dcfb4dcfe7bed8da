import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeFetch, headersOf, type FakeReply } from '../../test-support';
import { probeGateway } from './gatewayProbe';

afterEach(() => vi.unstubAllGlobals());

describe('gateway probe', () => {
  it.each([
    [{ body: { data: [{ id: 'gpt-6-sol' }, { id: 'claude-sonnet-5' }] } }, { ok: true, models: ['gpt-6-sol', 'claude-sonnet-5'] }],
    [{ raw: 'not json' }, { ok: true, models: [] }],
    [{ status: 401, body: { error: 'no key' } }, { ok: false, models: [] }],
    ['typeerror', { ok: false, models: [] }],
  ] as const)('answer %o reads %o', async (reply, expected) => {
    const { calls } = installFakeFetch(() => reply as FakeReply);
    let t = 1000;
    const r = await probeGateway('http://gw.test/v1/', 'sk-1', () => (t += 42));
    expect({ ok: r.ok, models: r.models }).toEqual(expected);
    expect(r.ms).toBe(42);
    expect(calls[0]!.url).toBe('http://gw.test/v1/models');
    expect(headersOf(calls[0]!)).toEqual({ Authorization: 'Bearer sk-1' });
  });
});
