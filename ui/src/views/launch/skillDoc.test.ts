// The image guide's documents follow the page's language and name what the plan charges per image;
// the zh-CN document keeps its original wording.
import { describe, expect, it } from 'vitest';
import type { LocaleCode } from '../../i18n';
import { curlSample, powershellSample, pythonSample, skillMarkdown } from './skillDoc';

const HAN = /[\u3400-\u9fff]/;

describe('image guide documents', () => {
  it('zh-CN is the default and keeps its wording', () => {
    const doc = skillMarkdown('https://gw.example', 'sk-1');
    expect(doc).toBe(skillMarkdown('https://gw.example', 'sk-1', 'zh-CN', 1));
    expect(doc.split('\n').slice(0, 5)).toEqual([
      '---',
      'name: ai-image-generator',
      'description: 根据文字描述生成高清图片（gpt-image-2.5），返回可直接打开的图片链接。用户要求"画""生成图片""出图"时使用。',
      '---',
      '',
    ]);
    expect(doc).toContain('\n# AI 生图技能\n');
    expect(doc.endsWith('每生成 1 张图片扣减 1 点，与文字套餐的 5 小时滑动配额互不影响。\n')).toBe(true);
  });

  it.each<[LocaleCode, number, string]>([
    ['zh-CN', 2, '每生成 1 张图片扣减 2 点'],
    ['zh-TW', 2, '每產生 1 張圖片扣除 2 點'],
    ['en-US', 2, 'Each image costs 2 points'],
    ['en-US', 1, 'Each image costs 1 point,'],
  ])('%s names the plan’s %i points per image', (locale, points, line) => {
    expect(skillMarkdown('https://gw.example', 'sk-1', locale, points)).toContain(line);
  });

  it('English documents and samples hold no Chinese', () => {
    const docs = [
      skillMarkdown('https://gw.example', 'sk-1', 'en-US', 2),
      curlSample('https://gw.example', 'sk-1', 'en-US'),
      powershellSample('https://gw.example', 'sk-1', 'en-US'),
      pythonSample('https://gw.example', 'sk-1', 'en-US'),
    ];
    expect(docs.filter((d) => HAN.test(d))).toEqual([]);
    expect(curlSample('https://gw.example', 'sk-1')).toContain('"prompt": "一只在月光下弹钢琴的橘猫，电影质感"');
  });
});
