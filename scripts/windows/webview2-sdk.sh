#!/usr/bin/env bash
# Fetches the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, at the version and content
# hash that scripts/windows/webview2/packages.lock.json pins) with the .NET SDK's NuGet client
# into a cache beside the cross-built libraries', and prints the package's folder. A restore that
# finds the package there already asks no registry.
#   scripts/windows/webview2-sdk.sh        environment: LUMIVEX_WEBVIEW2_CACHE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${LUMIVEX_WEBVIEW2_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumivex-webview2}
project=$here/webview2
version=$(sed -n 's/.*"resolved": "\([^"]*\)".*/\1/p' "$project/packages.lock.json")
package=$cache/packages/microsoft.web.webview2/$version

if ! command -v dotnet >/dev/null 2>&1; then
    echo "webview2-sdk: the .NET SDK (dotnet) is needed to fetch the WebView2 SDK from NuGet" >&2
    exit 1
fi
mkdir -p "$cache/restore"
exec 9>"$cache/lock"
flock 9
# The restore works on a copy, so that its obj/ folder stays out of the checkout.
cp "$project/webview2-sdk.csproj" "$project/packages.lock.json" "$cache/restore/"
if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$cache/restore/webview2-sdk.csproj" --locked-mode --packages "$cache/packages" \
    >"$cache/restore.log" 2>&1; then
    cat "$cache/restore.log" >&2
    echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version failed" >&2
    exit 1
fi
for f in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt; do
    [ -f "$package/$f" ] || {
        echo "webview2-sdk: $package/$f is missing" >&2
        exit 1
    }
done
echo "$package"
