#!/usr/bin/env bash
# test_install.sh BUILD_DIR SOURCE_DIR VERSION: see CMakeLists.txt beside this file.
set -uo pipefail
build=$1
source=$2
version=$3
prefix=$(mktemp -d)
parts=$(mktemp -d)
trap 'rm -rf "$prefix" "$parts"' EXIT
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

if ! cmake --install "$build" --prefix "$prefix" >"$parts/install.log"; then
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
    check "compressed manual page of $tool" gzip -t "$share/man/man1/$tool.1.gz"
    check "manual page of $tool carries the version" \
        bash -c "zcat '$share/man/man1/$tool.1.gz' | head -1 | grep -qF '\"Zonewright $version\"'"
    check "$tool --version" bash -c "'$prefix/bin/$tool' --version 2>'$parts/stderr' | grep -qixF '$tool $version'"
done
for package in zonewright zonewright-tools; do
    check "copyright of $package" grep -q '^Format: ' "$share/doc/$package/copyright"
    check "changelog of $package" bash -c "zcat '$share/doc/$package/changelog.gz' | head -1 | grep -qF 'zonewright ($version)'"
done
check "AppStream release is the version" grep -q "<release version=\"$version\"" \
    "$share/metainfo/org.zonewright.Zonewright.metainfo.xml"

# The two Debian packages: the tools install alone and none of them links Qt.
check "cmake --install --component tools" cmake --install "$build" --component tools --prefix "$parts/tools"
check "tools component holds exactly the tools" \
    bash -c "[ \"\$(ls '$parts/tools/bin' | sort | tr '\n' ' ')\" = 'vdebugview vpack zwregion ' ]"
for tool in zwregion vpack vdebugview; do
    check "$tool links no Qt" bash -c "! readelf -d '$parts/tools/bin/$tool' | grep -q 'NEEDED.*libQt'"
done
check "cmake --install --component app" cmake --install "$build" --component app --prefix "$parts/app"
check "app component holds the app alone" \
    bash -c "[ \"\$(ls '$parts/app/bin' | tr '\n' ' ')\" = 'zonewright ' ]"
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

# Shell completions: each loads in bash and registers its tool; zsh parses them where it is.
for tool in zwregion vpack vdebugview; do
    comp=$share/bash-completion/completions/$tool
    check "bash completion of $tool" bash -n "$comp"
    check "bash completion registers $tool" bash -c "source '$comp' && complete -p $tool | grep -q _zw_$tool"
    if command -v zsh >/dev/null; then
        check "zsh completion of $tool" zsh -n "$share/zsh/vendor-completions/_$tool"
    fi
done
check "bash completes vpack's subcommands" bash -c "source '$share/bash-completion/completions/vpack'
    COMP_WORDS=(vpack ext); COMP_CWORD=1; _zw_vpack; [ \"\${COMPREPLY[*]}\" = extract ]"
check "bash completes add --update and --exclude" bash -c "source '$share/bash-completion/completions/vpack'
    COMP_WORDS=(vpack add --u); COMP_CWORD=2; _zw_vpack; [ \"\${COMPREPLY[*]}\" = --update ] &&
    COMP_WORDS=(vpack extract --ex); COMP_CWORD=2; _zw_vpack; [ \"\${COMPREPLY[*]}\" = --exclude ]"

# What desktops read.
check "desktop-file-validate" desktop-file-validate "$share/applications/org.zonewright.Zonewright.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/org.zonewright.Zonewright.metainfo.xml"
check "update-mime-database" update-mime-database "$share/mime"
for glob in region.clt '\*.clt'; do
    check "MIME glob $glob" grep -q "application/x-zonewright-region:$glob" "$share/mime/globs2"
done
check "MIME glob *.pck" grep -q 'application/x-vantor-package:\*.pck' "$share/mime/globs2"
check "MIME magic of packages and region files" \
    bash -c "grep -aq 'application/x-vantor-package' '$share/mime/magic' && grep -aq 'application/x-zonewright-region' '$share/mime/magic'"
check "desktop entry offers the MIME types" \
    grep -qx 'MimeType=application/x-zonewright-region;application/x-vantor-package;' "$share/applications/org.zonewright.Zonewright.desktop"
check "desktop entry names the window class" \
    grep -qx 'StartupWMClass=Zonewright' "$share/applications/org.zonewright.Zonewright.desktop"

# Each manual page names every subcommand of its tool's --help, as ".B name" in COMMANDS.
for tool in vpack zwregion; do
    subcommands=$("$prefix/bin/$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
    check "$tool --help lists subcommands" test -n "$subcommands"
    page=$(zcat "$share/man/man1/$tool.1.gz" | sed 's/\\-/-/g')
    for sub in $subcommands; do
        check "$tool.1 names '$sub' (add it to docs/man/$tool.1)" \
            grep -qE "^\.B $sub( |$)" <<<"$page"
    done
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
