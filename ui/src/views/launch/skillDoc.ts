// The image-plan guide's documents: the SKILL.md text and the three request samples, built from
// the gateway and the key. The gateway is normalised: no trailing "/", ending in "/v1".
import type { LocaleCode } from '../../i18n';

export const IMAGE_MODEL = 'gpt-image-2.5';
export const KEY_PLACEHOLDER = 'sk-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';

export function normalizeImageGateway(url: string): string {
  const clean = String(url ?? '').trim().replace(/\/+$/, '');
  return clean.endsWith('/v1') ? clean : `${clean}/v1`;
}

/** What the documents say in each language; zh-CN is the original wording. */
interface DocTexts {
  description: string;
  body: (base: string, apiKey: string, points: number) => string;
  prompt: string;
}

const DOC: Record<LocaleCode, DocTexts> = {
  'zh-CN': {
    description: `根据文字描述生成高清图片（${IMAGE_MODEL}），返回可直接打开的图片链接。用户要求"画""生成图片""出图"时使用。`,
    body: (base, apiKey, points) => `# AI 生图技能

当用户需要生成图片时，调用下面的接口，把用户的描述整理成清晰、具体的英文或中文提示词。

## 接口

- 地址：\`POST ${base}/images/completions\`
- 认证：\`Authorization: Bearer ${apiKey}\`
- 请求体（JSON）：
  - \`model\`: \`"${IMAGE_MODEL}"\`
  - \`prompt\`: 图片描述
  - \`size\`: 可选，\`"1024x1024"\`、\`"1536x1024"\` 或 \`"1024x1536"\`
- 超时：90 秒（生图通常需要 10–60 秒）

## 步骤

1. 根据用户意图写出提示词，必要时确认尺寸与风格。
2. 发送请求，等待返回。
3. 从返回的 \`data[0].url\` 取得图片链接，以 Markdown 图片形式展示给用户，并附上链接。
4. 出错时把返回的错误信息告诉用户，不要编造结果。

## 计费

每生成 1 张图片扣减 ${points} 点，与文字套餐的 5 小时滑动配额互不影响。
`,
    prompt: '一只在月光下弹钢琴的橘猫，电影质感',
  },
  'zh-TW': {
    description: `依文字描述產生高畫質圖片（${IMAGE_MODEL}），回傳可直接開啟的圖片連結。使用者要求「畫」「產生圖片」「出圖」時使用。`,
    body: (base, apiKey, points) => `# AI 生圖技能

當使用者需要產生圖片時，呼叫下面的介面，把使用者的描述整理成清楚、具體的英文或中文提示詞。

## 介面

- 位址：\`POST ${base}/images/completions\`
- 驗證：\`Authorization: Bearer ${apiKey}\`
- 請求內容（JSON）：
  - \`model\`: \`"${IMAGE_MODEL}"\`
  - \`prompt\`: 圖片描述
  - \`size\`: 選填，\`"1024x1024"\`、\`"1536x1024"\` 或 \`"1024x1536"\`
- 逾時：90 秒（產生圖片通常需要 10–60 秒）

## 步驟

1. 依使用者意圖寫出提示詞，必要時確認尺寸與風格。
2. 送出請求，等待回應。
3. 從回應的 \`data[0].url\` 取得圖片連結，以 Markdown 圖片形式呈現給使用者，並附上連結。
4. 出錯時把回傳的錯誤訊息告訴使用者，不要捏造結果。

## 計費

每產生 1 張圖片扣除 ${points} 點，與文字方案的 5 小時滑動額度互不影響。
`,
    prompt: '一隻在月光下彈鋼琴的橘貓，電影質感',
  },
  'en-US': {
    description: `Generates high-resolution images from a text description (${IMAGE_MODEL}) and returns a link that opens the image. Use it when the user asks to draw, generate or create an image.`,
    body: (base, apiKey, points) => `# AI image skill

When the user needs an image, call the endpoint below, turning the user's description into a clear, concrete prompt in English or Chinese.

## Endpoint

- URL: \`POST ${base}/images/completions\`
- Authentication: \`Authorization: Bearer ${apiKey}\`
- Body (JSON):
  - \`model\`: \`"${IMAGE_MODEL}"\`
  - \`prompt\`: the image description
  - \`size\`: optional, \`"1024x1024"\`, \`"1536x1024"\` or \`"1024x1536"\`
- Time-out: 90 seconds (an image usually takes 10–60 seconds)

## Steps

1. Write the prompt from the user's intent; confirm size and style when needed.
2. Send the request and wait for the answer.
3. Take the image link from \`data[0].url\` in the answer, show it to the user as a Markdown image, and add the link.
4. On an error, tell the user the error message that came back; never make up a result.

## Billing

Each image costs ${points} ${points === 1 ? 'point' : 'points'}, apart from the text plans' 5-hour sliding quota.
`,
    prompt: 'An orange cat playing the piano under the moonlight, cinematic',
  },
};

const docOf = (locale: LocaleCode | undefined) => DOC[locale ?? 'zh-CN'] ?? DOC['zh-CN'];

/**
 * The SKILL.md text in a language (zh-CN when none is given). `pointsPerImage` is what the plan
 * charges per image (1 when not given).
 */
export function skillMarkdown(gatewayUrl: string, apiKey: string, locale?: LocaleCode, pointsPerImage = 1): string {
  const base = normalizeImageGateway(gatewayUrl);
  const doc = docOf(locale);
  return `---
name: ai-image-generator
description: ${doc.description}
---

${doc.body(base, apiKey, pointsPerImage)}`;
}

export function powershellSample(gatewayUrl: string, apiKey: string, locale?: LocaleCode): string {
  const base = normalizeImageGateway(gatewayUrl);
  const prompt = docOf(locale).prompt;
  return `$headers = @{ "Authorization" = "Bearer ${apiKey}"; "Content-Type" = "application/json" }
$body = @{ model = "${IMAGE_MODEL}"; prompt = "${prompt}"; size = "1024x1024" } | ConvertTo-Json
$resp = Invoke-RestMethod -Method Post -Uri "${base}/images/completions" -Headers $headers -Body ([System.Text.Encoding]::UTF8.GetBytes($body)) -TimeoutSec 90
$resp.data[0].url`;
}

export function curlSample(gatewayUrl: string, apiKey: string, locale?: LocaleCode): string {
  const base = normalizeImageGateway(gatewayUrl);
  const prompt = docOf(locale).prompt;
  return `curl -sS --max-time 90 "${base}/images/completions" \\
  -H "Authorization: Bearer ${apiKey}" \\
  -H "Content-Type: application/json" \\
  -d '{"model": "${IMAGE_MODEL}", "prompt": "${prompt}", "size": "1024x1024"}'`;
}

export function pythonSample(gatewayUrl: string, apiKey: string, locale?: LocaleCode): string {
  const base = normalizeImageGateway(gatewayUrl);
  const prompt = docOf(locale).prompt;
  return `import requests

resp = requests.post(
    "${base}/images/completions",
    headers={"Authorization": "Bearer ${apiKey}"},
    json={"model": "${IMAGE_MODEL}", "prompt": "${prompt}", "size": "1024x1024"},
    timeout=90,
)
resp.raise_for_status()
print(resp.json()["data"][0]["url"])`;
}
