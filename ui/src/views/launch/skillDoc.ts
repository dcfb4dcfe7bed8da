// The image-plan guide's documents: the SKILL.md text and the three request samples, built from
// the gateway and the key. The gateway is normalised: no trailing "/", ending in "/v1".
export const IMAGE_MODEL = 'gpt-image-2.5';
export const KEY_PLACEHOLDER = 'sk-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';

export function normalizeImageGateway(url: string): string {
  const clean = String(url ?? '').trim().replace(/\/+$/, '');
  return clean.endsWith('/v1') ? clean : `${clean}/v1`;
}

export function skillMarkdown(gatewayUrl: string, apiKey: string): string {
  const base = normalizeImageGateway(gatewayUrl);
  return `---
name: ai-image-generator
description: 根据文字描述生成高清图片（${IMAGE_MODEL}），返回可直接打开的图片链接。用户要求"画""生成图片""出图"时使用。
---

# AI 生图技能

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

每生成 1 张图片扣减 1 点，与文字套餐的 5 小时滑动配额互不影响。
`;
}

export function powershellSample(gatewayUrl: string, apiKey: string): string {
  const base = normalizeImageGateway(gatewayUrl);
  return `$headers = @{ "Authorization" = "Bearer ${apiKey}"; "Content-Type" = "application/json" }
$body = @{ model = "${IMAGE_MODEL}"; prompt = "一只在月光下弹钢琴的橘猫，电影质感"; size = "1024x1024" } | ConvertTo-Json
$resp = Invoke-RestMethod -Method Post -Uri "${base}/images/completions" -Headers $headers -Body ([System.Text.Encoding]::UTF8.GetBytes($body)) -TimeoutSec 90
$resp.data[0].url`;
}

export function curlSample(gatewayUrl: string, apiKey: string): string {
  const base = normalizeImageGateway(gatewayUrl);
  return `curl -sS --max-time 90 "${base}/images/completions" \\
  -H "Authorization: Bearer ${apiKey}" \\
  -H "Content-Type: application/json" \\
  -d '{"model": "${IMAGE_MODEL}", "prompt": "一只在月光下弹钢琴的橘猫，电影质感", "size": "1024x1024"}'`;
}

export function pythonSample(gatewayUrl: string, apiKey: string): string {
  const base = normalizeImageGateway(gatewayUrl);
  return `import requests

resp = requests.post(
    "${base}/images/completions",
    headers={"Authorization": "Bearer ${apiKey}"},
    json={"model": "${IMAGE_MODEL}", "prompt": "一只在月光下弹钢琴的橘猫，电影质感", "size": "1024x1024"},
    timeout=90,
)
resp.raise_for_status()
print(resp.json()["data"][0]["url"])`;
}
