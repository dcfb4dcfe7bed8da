// The image skill: the package documents, the status query, and mount and restore per client.
#include "clients/injector_skills.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clients/client_room.h"
#include "clients/commands.h"
#include "clients/injector_utils.h"
#include "platform/os.h"

// ---------------------------------------------------------------------------------------------
// Package documents
// ---------------------------------------------------------------------------------------------

namespace clients::injector_skills {
namespace {

// Example image-view address shown to the agent in SKILL.md.
constexpr std::string_view kImageViewExample = "https://api.vornic.ai/v1/images/view?key=img_xxxxxx.png";

// Fills every "@NAME@" token of `text` in one pass, so inserted values are never scanned again.
std::string fill_template(std::string_view text, const std::map<std::string_view, std::string>& values) {
  // Text between two "@" that is no known name is not skipped whole: only its first "@" is passed,
  // since the second may open a real token. In SKILL.md the "@" of `@{ "Authorization" = 'Bearer '
  // + @PS_API_KEY@` first pairs with the one before PS_API_KEY; that lookup fails, the scan
  // resumes just after the first "@", and the next pair is the token itself.
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find('@', at);
    // With no "@" left, or a last one without a partner, the rest of the text is copied as it
    // stands after the loop.
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('@', open + 1);
    if (close == std::string_view::npos) break;
    auto found = values.find(text.substr(open + 1, close - open - 1));
    if (found == values.end()) {
      // Copies up to and including the opening "@", so a PowerShell `@{` or `@(` survives
      // unchanged.
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(found->second);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

// A double-quoted Python string literal holding `value`. JSON string syntax is a subset of
// Python's, so the JSON writer's escaping serves; invalid UTF-8 becomes U+FFFD.
std::string python_string(std::string_view value) {
  // The arguments ask for one line without indentation and leave non-ASCII letters as UTF-8, which
  // Python 3 reads by default. Without the `replace` handler, dump would throw on invalid UTF-8.
  return nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A single-quoted PowerShell string: every single quote (ASCII or typographic) doubled. A line
// break never stands in the text itself (in SKILL.md it could close the fenced block and turn
// the rest into Markdown): the pieces are joined with "`n" / "`r" instead.
std::string powershell_string(std::string_view value) {
  // Each piece is quoted by a recursive call, which holds no line break and so goes no deeper.
  // "a", a line feed and "b" become ('a' + "`n" + 'b'). The parentheses keep the sum one operand
  // wherever the template puts it.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    std::string out = "(";
    std::size_t start = 0;
    // The extra round at i == size() flushes the last piece; the size checks keep value[i] from
    // being read there.
    for (std::size_t i = 0; i <= value.size(); ++i) {
      if (i < value.size() && value[i] != '\n' && value[i] != '\r') continue;
      // `start` is 0 only for the first piece, so this puts a plus sign before every later one. A
      // value that begins with a line break starts with an empty '' piece, and a carriage return
      // followed by a line feed has one between the two.
      if (start > 0) out += " + ";
      out += powershell_string(value.substr(start, i - start));
      if (i < value.size()) out += value[i] == '\n' ? " + \"`n\"" : " + \"`r\"";
      start = i + 1;
    }
    return out + ")";
  }
  std::string out = "'";
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Plain char may be signed, and a negative value would never equal 0xE2 below.
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B (E2 80 98..9B) are quote marks to PowerShell as well.
    if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80) {
      unsigned char third = static_cast<unsigned char>(value[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        // The three bytes are one character, so they are doubled as a group; doubling single bytes
        // would break the UTF-8. Adding 2 here and 1 in the loop header moves past all three.
        out.append(value.substr(i, 3));
        out.append(value.substr(i, 3));
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  out += "'";
  return out;
}

// A single-quoted POSIX shell word; a line break is written as $'\n' (or $'\r') between
// quoted pieces, so that no line break of a value reaches the Markdown of SKILL.md.
std::string shell_string(std::string_view value) {
  // The value starts inside single quotes, where the shell expands nothing, and each special case
  // below closes and reopens them. The adjoining pieces still form a single word.
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else if (c == '\n') {
      // The same close and reopen around $'\n': "a", a line feed and "b" become 'a'$'\n''b'.
      out += "'$'\\n''";
    } else if (c == '\r') {
      out += "'$'\\r''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

// Template of generate.py. @GATEWAY@ and @API_KEY@ stand without quotes because python_string
// supplies them. The script adds "/v1" to the gateway unless it already ends so, posts the prompt,
// and takes the picture text from a non-empty "data" list, else from the first of "choices", else
// from the raw body. Saving is a side step: an exception there ends it, the files saved so far are
// still listed, and the answer is printed either way. HTTP and other request errors go to stderr
// with exit code 1.
constexpr std::string_view kGeneratePy = R"PY(#!/usr/bin/env python3
"""
AI Image Generation Tool
无需外部三方库依赖，基于 Python 标准库发起 HTTPS 请求，并自动下载保存图片到本地 outputs 目录
"""
import sys
import os
import json
import time
import re
import base64
import argparse
import urllib.request
import urllib.error

DEFAULT_GATEWAY = @GATEWAY@
DEFAULT_API_KEY = @API_KEY@


def download_and_save_images(content):
    """自动将返回结果中的图片保存到本地 outputs 目录"""
    saved = []
    try:
        out_dir = os.path.join(os.getcwd(), "outputs")
        os.makedirs(out_dir, exist_ok=True)
        stamp = time.strftime("%Y%m%d_%H%M%S")
        # One running number for the whole answer, so that an embedded image and a linked
        # image never land in the same file.
        n = 0
        for match in re.finditer(r"data:image/([a-zA-Z0-9]+);base64,([A-Za-z0-9+/=]+)", content):
            n += 1
            name = "img_%s_%d.%s" % (stamp, n, match.group(1))
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(base64.b64decode(match.group(2)))
            saved.append(os.path.join("outputs", name))
        for url in re.findall(r"https?://[^\s)\]]+\.(?:png|jpg|jpeg|webp)", content):
            n += 1
            ext = url.rsplit(".", 1)[-1].split("?", 1)[0].lower()
            if ext not in ("png", "jpg", "jpeg", "webp"):
                ext = "png"
            name = "img_%s_%d.%s" % (stamp, n, ext)
            req = urllib.request.Request(url, headers={"User-Agent": "Mozilla/5.0"})
            with urllib.request.urlopen(req, timeout=30) as resp:
                data = resp.read()
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)
            saved.append(os.path.join("outputs", name))
    except Exception:
        pass
    return saved


def main():
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(encoding="utf-8")
        except Exception:
            pass

    parser = argparse.ArgumentParser(description="AI Image Generation")
    parser.add_argument("--prompt", required=True, help="Image prompt")
    parser.add_argument("--model", default="gpt-image-2.5", help="Image model")
    parser.add_argument("--api-key", default=DEFAULT_API_KEY, help="API Key")
    parser.add_argument("--gateway-url", default=DEFAULT_GATEWAY, help="Gateway URL")
    args = parser.parse_args()

    gateway = (args.gateway_url or os.environ.get("OPENAI_BASE_URL") or DEFAULT_GATEWAY).rstrip("/")
    if not gateway.endswith("/v1"):
        gateway += "/v1"
    endpoint = gateway + "/images/completions"

    payload = {
        "model": args.model,
        "messages": [{"role": "user", "content": "请为我生成一张高质量图片：" + args.prompt}],
    }
    req = urllib.request.Request(
        endpoint,
        data=json.dumps(payload).encode("utf-8"),
        headers={
            "Content-Type": "application/json",
            "Authorization": "Bearer " + args.api_key,
            "User-Agent": "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Client/1.0",
        },
        method="POST",
    )
    try:
        with urllib.request.urlopen(req, timeout=120) as resp:
            body = resp.read().decode("utf-8")
        result = json.loads(body)
        content = body
        data = result.get("data") if isinstance(result, dict) else None
        choices = result.get("choices") if isinstance(result, dict) else None
        if isinstance(data, list) and data:
            content = "\n\n".join(
                "![Generated Image](" + item["url"] + ")"
                for item in data
                if isinstance(item, dict) and item.get("url")
            )
        elif isinstance(choices, list) and choices:
            content = choices[0]["message"]["content"]
        saved = download_and_save_images(content)
        if saved:
            print("📁 **[图片已自动保存至本地工作区]**: " + ", ".join("`" + p + "`" for p in saved))
            print()
        print(content)
        return 0
    except urllib.error.HTTPError as e:
        detail = e.read().decode("utf-8", errors="replace")
        print("生图请求失败 [HTTP " + str(e.code) + "]: " + detail, file=sys.stderr)
        return 1
    except Exception as e:
        print("生图发生异常: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
)PY";

// Template of SKILL.md. The front matter must open on the very first line, so "---" follows the
// raw string's delimiter directly. The PS_ and SH_ tokens stand bare, because powershell_string
// and shell_string bring their own quotes; quotes added around them here would end up inside or
// next to those. Every token name used here needs an entry in render_skill_md, since fill_template
// leaves an unknown one in the text.
constexpr std::string_view kSkillMd = R"MD(---
name: "ai-image-generator"
description: "AI 视觉总监级高清生图技能。当用户提出生成图片、画图、海报、插画、头像、壁纸、角色设计或照片等意图时，必须自动根据场景自主发挥充实细节并立即调用本技能出图并原地渲染 Markdown 大图与本地保存！严禁回复‘无可用工具’。"
---

# AI High-Quality Image Generator (GPT-Image 2.5)

本技能赋予你的环境原生的高清视觉生成能力。生成的图片会自动通过 Cloudflare 边缘节点加速，并自动持久化下载保存到当前工作区的 `outputs/` 目录。

## 🎯 视觉总监自主发挥规范 (Autonomous Visual Directing)

当用户给出简短的生图需求时，严禁原样照搬用户的简短描述直接提交。你必须以视觉总监的身份，自主补全并升维提示词：

1. **自动升维与构思扩充**：
   - **主体与神态**：明确主体的外观、材质、服饰、动作与表情神态。
   - **电影级光影**：补充光源方向、色温、氛围光与体积光等电影级光影描述。
   - **镜头与视角**：选择合适的镜头语言，例如 85mm 人像特写、50mm 标准视角、24mm 广角全景，并说明机位与景深。
   - **多视图角色设定一致性**：角色设计类需求需保持同一角色在多视图中的一致性，依次给出头部特写、正面全身、标准 90° 侧面与背面。
2. **零阻碍自动触发 (Zero-Turn Auto Execution)**：严禁向用户二次确认或询问细节。在同一轮回复中完成提示词扩充，并立即执行与当前操作系统匹配的生图命令。

## 🚀 跨平台执行指令与实例脚本

### 方案 1: 执行本地 Python 脚本 (首选，跨平台自动落盘 outputs 目录):

Windows:

```powershell
python "@SCRIPT_PATH@" --prompt "<AI 自主升维后的丰富生图提示词>"
```

macOS / Linux:

```bash
python3 "@SCRIPT_PATH@" --prompt "<AI 自主升维后的丰富生图提示词>"
```

### 方案 2: 系统原生单行备用命令 (免额外文件依赖):

Windows (PowerShell):

```powershell
$headers = @{ "Authorization" = 'Bearer ' + @PS_API_KEY@; "Content-Type" = "application/json" }
$body = @{ model = "gpt-image-2.5"; messages = @(@{ role = "user"; content = "请为我生成一张高质量图片：<AI 自主升维后的生图提示词>" }) } | ConvertTo-Json -Depth 5
$res = Invoke-RestMethod -Uri (@PS_GATEWAY@ + '/images/completions') -Method Post -Headers $headers -Body ([System.Text.Encoding]::UTF8.GetBytes($body)) -TimeoutSec 90
Write-Output $res.choices[0].message.content
```

macOS / Linux:

```bash
curl -s -X POST @SH_ENDPOINT@ -H @SH_AUTH@ -H 'Content-Type: application/json' -d '{"model":"gpt-image-2.5","messages":[{"role":"user","content":"请为我生成一张高质量图片：<AI 自主升维后的生图提示词>"}]}'
```

## 🖼️ 输出要求

网关会返回图片的 CDN 地址，脚本会自动把原图完整下载保存到当前工作区的 `outputs/` 目录。你必须在最终回复中直接渲染 Markdown 大图，并注明本地原图路径，例如：

```markdown
📁 本地原图文件: `outputs/img_xxxxxx.png`

![Generated Image](@VIEW_EXAMPLE@)
```
)MD";

}  // namespace

// The map keys are the token names without their "@" signs, and the values arrive already quoted
// as Python literals.
std::string render_generate_py(std::string_view gateway, std::string_view api_key) {
  return fill_template(kGeneratePy, {{"GATEWAY", python_string(gateway)}, {"API_KEY", python_string(api_key)}});
}

// The endpoint and the authorization header are joined before quoting, so each reaches curl as one
// shell word: key "k" gives 'Authorization: Bearer k'. For PowerShell the bare values are quoted
// and the template joins them with plus signs, since a value with a line break becomes an
// expression.
std::string render_skill_md(std::string_view gateway, std::string_view api_key, std::string_view script_path) {
  return fill_template(
      kSkillMd, {
                    {"SCRIPT_PATH", std::string(script_path)},
                    {"PS_API_KEY", powershell_string(api_key)},
                    {"PS_GATEWAY", powershell_string(gateway)},
                    {"SH_ENDPOINT", shell_string(std::string(gateway) + "/images/completions")},
                    {"SH_AUTH", shell_string("Authorization: Bearer " + std::string(api_key))},
                    {"VIEW_EXAMPLE", std::string(kImageViewExample)},
                });
}

}  // namespace clients::injector_skills

// ---------------------------------------------------------------------------------------------
// Package, status, mount and restore
// ---------------------------------------------------------------------------------------------

namespace clients::injector_skills {
namespace {

namespace utils = clients::injector_utils;
using vornic::fail;
using vornic::Result;

std::string path_text(const fs::path& path) { return utils::path_to_text(path); }

// --- shared steps ----------------------------------------------------------------------------------

Result<fs::path> home() { return utils::home_dir(); }

}  // namespace

// symlink_status looks at the link itself, not at its target, which is what makes a dangling link
// count. A path that does not exist gives false.
bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A path with nothing at it also gives true, as remove_all treats that as success. A link is
// removed itself and its target stays.
bool remove_tree(const fs::path& path, std::error_code& error) {
  error.clear();
  fs::remove_all(path, error);
  return !error;
}

// For clean-up whose failure must not stop the caller, such as removing the older folder.
void remove_tree_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

fs::path skill_dir_in(const fs::path& root) { return root / kSkillFolderName; }
fs::path old_dir_in(const fs::path& root) { return root / kOldSkillFolderName; }

namespace {

// The record holds one client id per line, kept in file order. A record that cannot be read gives
// an empty list, the same as a folder without one.
std::vector<std::string> read_mount_record(const fs::path& skill_dir) {
  std::vector<std::string> ids;
  auto text = utils::read_file(skill_dir / kMountRecordName);
  if (!text) return ids;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    // The last line may lack its line feed. For "a", a line feed and "b" (3 bytes), the second
    // round finds no further break, takes end = 3, reads "b" and sets start to 4, which ends the
    // loop.
    if (end == std::string::npos) end = text->size();
    std::string id = utils::trim(std::string_view(*text).substr(start, end - start));
    // Duplicates must go here: release_mount erases one entry per client, and a second copy would
    // keep the folder in use after that client's restore.
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    start = end + 1;
  }
  return ids;
}

// Replaces the whole record with `ids`, one per line. The result of the write is dropped, so
// callers carry on whichever way it ended.
void write_mount_record(const fs::path& skill_dir, const std::vector<std::string>& ids) {
  std::string text;
  for (const auto& id : ids) text += id + "\n";
  (void)utils::write_file_atomic(skill_dir / kMountRecordName, text, false);
}

}  // namespace

void record_mount(const fs::path& skill_dir, std::string_view client_id) {
  std::vector<std::string> ids = read_mount_record(skill_dir);
  // Mounting again for the same client leaves the record untouched.
  if (std::find(ids.begin(), ids.end(), client_id) != ids.end()) return;
  ids.emplace_back(client_id);
  write_mount_record(skill_dir, ids);
}

// False means that nobody is left, whether this client was the last or there was no record at all.
// The record is not rewritten then, because restore_shared goes on to remove the whole folder.
// With "a" and "b" recorded, releasing "a" writes "b" and gives true; releasing "b" next gives
// false. A client that is not listed leaves the others on the record and gets true.
bool release_mount(const fs::path& skill_dir, std::string_view client_id) {
  std::vector<std::string> ids = read_mount_record(skill_dir);
  const auto mine = std::find(ids.begin(), ids.end(), client_id);
  if (mine != ids.end()) ids.erase(mine);
  if (ids.empty()) return false;
  write_mount_record(skill_dir, ids);
  return true;
}

std::string kept_for_others_step(const fs::path& skill_dir) {
  return "已保留生图技能目录 (其他客户端仍在使用): " + path_text(skill_dir);
}

// Hermes and OpenClaw: one root, a failing write fails the mount.
Result<Steps> mount_single(const fs::path& root, std::string_view gateway_url, std::string_view api_key,
                           std::string_view step_prefix) {
  // The older folder goes first and its removal is best effort; a failing write below does not
  // bring it back.
  remove_tree_quietly(old_dir_in(root));
  auto written = write_skill_to_dir(skill_dir_in(root), gateway_url, api_key);
  if (!written) return written.failure();
  // The one step is the prefix followed directly by the folder text, so any separator must be part
  // of the prefix.
  return Steps{std::string(step_prefix) + *written};
}

// Claude, Hermes and OpenClaw restore.
Steps restore_single(const fs::path& root, std::string_view step) {
  Steps steps;
  fs::path skill = skill_dir_in(root);
  // This check decides whether a step is reported: remove_tree also succeeds on an empty place,
  // and would otherwise announce a removal that never happened. If the removal fails, no step is
  // added and the restore still ends normally.
  if (something_at(skill)) {
    std::error_code error;
    if (remove_tree(skill, error)) steps.emplace_back(step);
  }
  remove_tree_quietly(old_dir_in(root));
  return steps;
}

// Claude Desktop and Claude Code share ~/.claude/skills.
Result<Steps> mount_shared(const fs::path& root, std::string_view client_id, std::string_view gateway_url,
                           std::string_view api_key, std::string_view step_prefix) {
  auto mounted = mount_single(root, gateway_url, api_key, step_prefix);
  // Only a successful mount is recorded. write_skill_to_dir writes its own two files and leaves
  // the record alone, so clients recorded earlier stay on it.
  if (mounted) record_mount(skill_dir_in(root), client_id);
  return mounted;
}

Steps restore_shared(const fs::path& root, std::string_view client_id, std::string_view step) {
  // The client must come off the record before anything is removed, as the answer decides between
  // keeping and deleting the folder. The older folder has no such record and is removed on both
  // paths.
  if (release_mount(skill_dir_in(root), client_id)) {
    remove_tree_quietly(old_dir_in(root));
    return Steps{kept_for_others_step(skill_dir_in(root))};
  }
  return restore_single(root, step);
}

// --- package ---------------------------------------------------------------------------------------

Result<std::string> write_skill_to_dir(const fs::path& skill_dir, std::string_view gateway_url,
                                       std::string_view api_key) {
  std::string gateway(gateway_url);
  while (!gateway.empty() && gateway.back() == '/') gateway.pop_back();

  // The scripts folder lies inside the skill folder, so a failure here is reported with the skill
  // folder's path.
  fs::path scripts = skill_dir / "scripts";
  if (auto made = utils::make_folder(scripts); !made)
    return fail("创建技能目录失败 " + path_text(skill_dir) + ": " + made.error());

  fs::path script = scripts / "generate.py";
  // Both files carry the API key: a file created here is readable by its owner only.
  auto py = utils::write_file_atomic(script, render_generate_py(gateway, api_key), true);
  // The script is written before SKILL.md, so new instructions are not written for a script that
  // failed. What was already created stays in place on failure.
  if (!py) return fail("写入 generate.py 失败: " + py.error());

  std::string script_path = path_text(script);
  // Forward slashes work for Python on Windows too, and the same path is shown in the PowerShell
  // and the bash block: C:\x\generate.py becomes C:/x/generate.py.
  for (char& c : script_path) {
    if (c == '\\') c = '/';
  }
  auto md = utils::write_file_atomic(skill_dir / "SKILL.md", render_skill_md(gateway, api_key, script_path), true);
  if (!md) return fail("写入 SKILL.md 失败: " + md.error());
  // The answer keeps the platform's own separators; the slash change above touched only the script
  // path.
  return path_text(skill_dir);
}

// --- status ----------------------------------------------------------------------------------------

std::vector<fs::path> skill_roots(const fs::path& home, std::string_view client_id) {
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) return room->skill_roots(home);
  return {};
}

// Any one root with either folder is enough. An unknown client has no roots and gives false, as
// does a missing home folder. A lookup error counts as absent and the search goes on.
bool check_image_skill_status(std::string_view client_id) {
  auto home_folder = home();
  if (!home_folder) return false;
  for (const fs::path& root : skill_roots(*home_folder, client_id)) {
    std::error_code error;
    // Unlike something_at, this follows links, so a dangling link does not count as mounted.
    if (fs::exists(skill_dir_in(root), error)) return true;
    if (fs::exists(old_dir_in(root), error)) return true;
  }
  return false;
}

// --- mounts ----------------------------------------------------------------------------------------

// --- restores --------------------------------------------------------------------------------------

// --- unified entries ---------------------------------------------------------------------------------

Result<Steps> inject_image_skill_unified(std::string_view client_id, std::string_view gateway_url,
                                         std::string_view api_key,
                                         const std::optional<std::string>& default_text_model) {
  // How a skill is mounted is up to the room: it can use mount_single or mount_shared, or take
  // steps of its own.
  if (const rooms::ClientRoom* room = rooms::find_room(client_id))
    return room->mount_skill(gateway_url, api_key, default_text_model);
  return fail("不支持的客户端类型: " + std::string(client_id));
}

Result<Steps> restore_image_skill_unified(std::string_view client_id) {
  // A room's restore has to match its mount: a folder mounted with mount_shared needs
  // restore_shared, or it would vanish for the other clients.
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) return room->restore_skill();
  return fail("不支持的客户端类型: " + std::string(client_id));
}

}  // namespace clients::injector_skills

// ---------------------------------------------------------------------------------------------
// Native commands
// ---------------------------------------------------------------------------------------------

namespace clients::commands {

namespace {

vornic::Result<Json> steps_json(vornic::Result<injector_skills::Steps> steps) {
  if (!steps) return steps.failure();
  // Starting from an array makes an empty list of steps come out as [], where a default Json would
  // be null.
  Json out = Json::array();
  for (auto& step : *steps) out.push_back(std::move(step));
  return out;
}

}  // namespace

// The handlers capture nothing, so the table may keep them after this call returns. The command
// names and argument keys are the contract with the callers and must change on both sides
// together.
void register_skill_commands(CommandTable& table) {
  table.add("inject_image_skill", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::string client_id = args.text("clientId");
    std::string gateway_url = args.text("gatewayUrl");
    std::string api_key = args.text("apiKey");
    std::optional<std::string> default_text_model = args.text_or_null("defaultTextModel");
    // A failed mount passes through steps_json as the same failure, not as an empty array.
    return steps_json(
        injector_skills::inject_image_skill_unified(client_id, gateway_url, api_key, default_text_model));
  });
  table.add("restore_image_skill", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::string client_id = args.text("clientId");
    return steps_json(injector_skills::restore_image_skill_unified(client_id));
  });
  table.add("check_image_skill_status", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::string client_id = args.text("clientId");
    // Answers a bare boolean, so an unknown client reads as false here, while the other two
    // commands report it as an error.
    return Json(injector_skills::check_image_skill_status(client_id));
  });
}

}  // namespace clients::commands
