#!/bin/bash
source '/home/ann/my state/env' 2>/dev/null
clear
echo "╔════════════════════════════════════════════════════════╗"
echo "║               💬 微信登录向导                         ║"
echo "╚════════════════════════════════════════════════════════╝"
echo ""
echo "步骤 1/3: 安装并启用微信插件..."
openclaw plugins install '@tencent-weixin/openclaw-weixin@2.1.3' 2>/dev/null || true
openclaw plugins enable openclaw-weixin 2>/dev/null || true
python3 - '/home/ann/it'\''s/openclaw.json' <<'PY'
import json, os, sys, tempfile
try:
    path = os.path.realpath(sys.argv[1])
    with open(path, encoding="utf-8") as f:
        cfg = json.load(f)
    plugins = cfg.setdefault("plugins", {"allow": [], "entries": {}})
    plugins.setdefault("allow", [])
    plugins.setdefault("entries", {})
    if "openclaw-weixin" not in plugins["allow"]:
        plugins["allow"].append("openclaw-weixin")
    plugins["entries"]["openclaw-weixin"] = {"enabled": True}
    cfg.setdefault("channels", {})
    cfg["channels"].setdefault("openclaw-weixin", {"dmPolicy": "pairing"})
    plugins["allow"] = [item for item in plugins["allow"] if item != "wechat"]
    plugins["entries"].pop("wechat", None)
    cfg["channels"].pop("wechat", None)
    fd, tmp = tempfile.mkstemp(prefix=".openclaw.json.", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(cfg, f, indent=2, ensure_ascii=False, sort_keys=True)
            f.write("\n")
        os.chmod(tmp, os.stat(path).st_mode & 0o777)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    print("配置已更新")
except Exception as e:
    print(f"Warning: {e}")
PY
echo "✅ 插件已就绪"
echo ""
echo "步骤 2/3: 请使用手机微信扫描二维码并确认登录..."
openclaw channels login --channel openclaw-weixin
echo ""
echo "步骤 3/3: 重启 Gateway 使配置生效..."
if ! openclaw gateway restart 2>/dev/null; then
    openclaw gateway stop 2>/dev/null || true
    sleep 2
    setsid bash -c 'openclaw gateway start || openclaw gateway --port "$1"' _ 19001 </dev/null >/dev/null 2>&1 &
    sleep 3
fi
echo "✅ Gateway 已重启"
echo ""
read -p "按回车键关闭此窗口..."
