// The support surfaces show only contacts the portal gave, under the portal's or the built-in brand,
// and claim no live availability.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PortalConfig } from '../../api/types';
import { brand } from '../../i18n/brand';
import { translate } from '../../i18n';
import { createTestStore } from '../plans/testStore';
import { TestStoreProvider } from '../plans/TestStoreProvider';
import { brandOf, supportEntries } from './support';
import { SupportModal } from './SupportModal';

afterEach(cleanup);

const t = (k: string, p?: Record<string, string | number>) => translate(k, 'zh-CN', p);

describe('support entries', () => {
  it.each<[string, PortalConfig | null, Array<[string, string]>]>([
    ['no portal: none at all', null, []],
    ['a portal without contacts: none', { brand_name: 'Nimbus', contacts: {} } as PortalConfig, []],
    ['only an e-mail', { brand_name: 'Nimbus', support_email: 'help@nimbus.test' } as PortalConfig, [['email', 'help@nimbus.test']]],
    [
      'a QQ group and a Telegram handle',
      { brand_name: 'Nimbus', contacts: { qq_group: { number: '12345' }, telegram: { number: '@nimbus' } } } as PortalConfig,
      [['qq_group', '12345'], ['telegram', '@nimbus']],
    ],
    ['a WeChat QR code without a number', { brand_name: 'N', support_wechat_qr: 'https://x/qr.png' } as PortalConfig, [['wechat_id', '']]],
  ])('%s', (_name, portal, expected) => {
    const entries = supportEntries(portal, t);
    expect(entries.map((e) => [e.key, e.number])).toEqual(expected);
    for (const e of entries) expect(`${e.number} ${e.title} ${e.link}`).not.toMatch(/000000000|halvex|Halvex/);
  });

  it('uses the built-in brand without a portal', () => {
    expect(brandOf(null)).toBe(brand.brandName);
    expect(brandOf({ brand_name: ' Nimbus ' } as PortalConfig)).toBe('Nimbus');
  });
});

describe('support modal', () => {
  it('without contacts says none are configured, with no copy button and no online claim', () => {
    const store = createTestStore({ isContactModalOpen: true, brandSettings: null });
    render(
      <TestStoreProvider store={store}>
        <SupportModal />
      </TestStoreProvider>,
    );
    expect(screen.getByTestId('support-none').textContent).toBe('服务方尚未配置任何客服联系方式');
    expect(screen.queryByTestId('support-number')).toBeNull();
    const text = screen.getByTestId('support-modal').textContent ?? '';
    expect(text).not.toMatch(/在线响应|实时在线|Halvex|000000000/);
    expect(text).toContain(brand.brandName);
  });
});
