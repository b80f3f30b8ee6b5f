#!/usr/bin/env bash
# test_install.sh BUILD_DIR SOURCE_DIR: see CMakeLists.txt beside this file.
set -uo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0
failed=0
check() { # check NAME COMMAND...: runs the command, counts and reports the result
    local name=$1
    shift
    if out=$("$@" 2>&1); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
        [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/    /'
    fi
}

if ! cmake --install "$build" --prefix "$prefix" >/dev/null; then
    echo "FAILED: cmake --install"
    exit 1
fi

share=$prefix/share
for f in bin/zonewright bin/zwregion bin/vpack bin/vdebugview \
         share/applications/org.zonewright.Zonewright.desktop \
         share/mime/packages/zonewright.xml share/metainfo/org.zonewright.Zonewright.metainfo.xml \
         share/zonewright/samples/region.clt share/zonewright/samples/sample.pck; do
    check "installed $f" test -s "$prefix/$f"
done
for size in 16 24 32 48 64 128 256; do
    check "icon ${size}x${size}" test -s "$share/icons/hicolor/${size}x${size}/apps/zonewright.png"
done
for tool in zonewright zwregion vpack vdebugview; do
    check "manual page of $tool" test -s "$share/man/man1/$tool.1"
done
check "no test or benchmark programs installed" \
    bash -c "[ \"\$(ls '$prefix/bin' | sort | tr '\n' ' ')\" = 'vdebugview vpack zonewright zwregion ' ]"

# The installed programs on the installed samples.
samples=$share/zonewright/samples
check "zwregion dump" bash -c "'$prefix/bin/zwregion' dump --json '$samples/region.clt' | grep -q '\"ok\": *true'"
check "zwregion check" bash -c "'$prefix/bin/zwregion' check '$samples/region.clt'; [ \$? -le 1 ]"
check "vpack list" bash -c "'$prefix/bin/vpack' list '$samples/sample.pck' | grep -q ."
check "vpack check" "$prefix/bin/vpack" check "$samples/sample.pck"
check "vdebugview --help" "$prefix/bin/vdebugview" --help
shot=$prefix/shot
check "zonewright --screenshot" bash -c "cd / && '$prefix/bin/zonewright' --screenshot '$shot.png' '$samples/region.clt' && test -s '$shot-region.png'"
check "zonewright finds its installed sample" bash -c "cd / && '$prefix/bin/zonewright' --screenshot '$shot-default.png' && test -s '$shot-default-region.png'"

# What desktops read.
check "desktop-file-validate" desktop-file-validate "$share/applications/org.zonewright.Zonewright.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/org.zonewright.Zonewright.metainfo.xml"
check "update-mime-database" update-mime-database "$share/mime"
for glob in region.clt '\*.clt'; do
    check "MIME glob $glob" grep -q "application/x-zonewright-region:$glob" "$share/mime/globs2"
done
check "desktop entry offers the MIME type" \
    grep -qx 'MimeType=application/x-zonewright-region;' "$share/applications/org.zonewright.Zonewright.desktop"

# Each manual page names every subcommand of its tool's --help, as ".B name" in COMMANDS.
for tool in vpack zwregion; do
    subcommands=$("$prefix/bin/$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
    check "$tool --help lists subcommands" test -n "$subcommands"
    page=$(sed 's/\\-/-/g' "$share/man/man1/$tool.1")
    for sub in $subcommands; do
        check "$tool.1 names '$sub' (add it to docs/man/$tool.1)" \
            grep -qE "^\.B $sub( |$)" <<<"$page"
    done
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
