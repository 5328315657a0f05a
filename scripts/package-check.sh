#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds the .deb in BUILD
# (default: build/), unpacks it into a read-only tree and starts that player
# as an unprivileged user on an Xvfb display of its own, answering the first
# run's questions. Passes when the window shows wearing a shipped skin, the
# shipped skins and a mask the player made are in the user's own folders, the
# user's desktop entry names the unpacked executable, and nothing was written
# into the unpacked tree. Then lintian may report no error or warning, and the
# package, installed with dpkg, lets an ordinary user's player serve port 120
# (the capability its postinst grants) and find its own files in the secure
# mode that capability starts it in. Needs root (to become other users and to
# install the package, which it purges afterwards; it refuses to replace an
# installed vimbo).
#   scripts/package-check.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

build=$(realpath "${1:-build}")
user=65534 # nobody: mode bits hold for it, unlike for root
work=$(mktemp -d /tmp/vimbo-package.XXXXXX)
chmod 755 "$work"
xvfb_pid=
player_pid=
extra_pids=
bus_pid=
installed=
checker=
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    [ -n "$extra_pids" ] && kill $extra_pids 2>/dev/null || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    [ -n "$installed" ] && dpkg -P vimbo >/dev/null 2>&1 || true
    [ -n "$checker" ] && userdel "$checker" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "package check: FAIL: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "package check: ok: $*"; }

# --- the package --------------------------------------------------------
rm -f "$build"/vimbo_*.deb
if ! (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    exit 1
fi
deb=$(ls "$build"/vimbo_*.deb)
echo "package check: $(basename "$deb")"
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Section\|Depends\|Recommends\|Maintainer\): /  \1: /p'
depends=$(dpkg-deb -f "$deb" Depends)
# The decoder library inside the executable needs these; only our own
# addition to dpkg-shlibdeps' list names them.
for p in libmpg123-0 libsndfile1 libsdl2-2.0-0 libqt6widgets6; do
    [[ ", $depends" == *", $p "* ]] || fail "Depends lacks $p"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
expected=(
    usr/bin/vimbo
    usr/share/applications/vimbo.desktop
    usr/share/mime/packages/vimbo.xml
    usr/share/metainfo/vimbo.metainfo.xml
    usr/share/icons/hicolor/48x48/apps/vimbo.png
    usr/share/icons/hicolor/128x128/apps/vimbo.png
    usr/share/icons/hicolor/256x256/apps/vimbo.png
    usr/share/icons/hicolor/scalable/apps/vimbo.svg
    usr/share/doc/vimbo/copyright
    usr/share/doc/vimbo/LICENSE-Apache-2.0.txt
    usr/share/doc/vimbo/changelog.Debian.gz
    usr/share/man/man1/vimbo.1.gz
)
for skin in Ember Glass; do
    for ext in ssk bmp msk; do
        expected+=("usr/share/vimbo/Skins/$skin.$ext")
    done
done
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] && echo "  /$f" || fail "missing /$f"
done
ok "${#expected[@]} expected files unpacked"
if readelf -S "$root/usr/bin/vimbo" | grep -q '\.debug_info'; then
    fail "the executable is not stripped"
fi

desktop-file-validate "$root/usr/share/applications/vimbo.desktop" && ok "desktop-file-validate" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/vimbo.metainfo.xml" >"$work/appstream.log" 2>&1 &&
    ok "appstreamcli validate --no-net" || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }

# Ember's installed outline becomes one without a region: the file found in
# the user's folder afterwards can then only be one the player made.
printf '\0\0\0\0' >"$root/usr/share/vimbo/Skins/Ember.msk"
snapshot() { (cd "$root" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
snapshot >"$work/before"
chmod -R a-w "$root"

# --- the user and the display -------------------------------------------
home="$work/home"
run="$work/run"
mkdir -p "$home/.config/vimbo" "$run"
# The shipped skin with a transparent colour, whose outline is made at start.
"$build/tests/vimbo-storetool" "$home/.config/vimbo/registry.db" set Skin Ember
chown -R "$user:$user" "$home" "$run"
chmod 700 "$run"

# Xvfb takes a free display number itself and writes it once it accepts
# connections: another display started at the same moment cannot take it.
# It must not reset when its last client goes: a player started while it
# resets after the one before it was killed cannot connect.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
display=$(cat "$work/display")
export DISPLAY=":$display"
# A port no one listens on, for the picture server.
port=$((20000 + RANDOM % 40000))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((20000 + RANDOM % 40000))
done

# --- the installed player's first run -----------------------------------
setpriv --reuid="$user" --regid="$user" --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$run" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy VIMBO_NP_PORT="$port" \
    "$root/usr/bin/vimbo" >"$work/player.log" 2>&1 &
player_pid=$!

# Its first run asks three things (two notes and "associate files?"); Return
# takes each box's default answer (OK, Yes). The main window wears Ember:
# 470 x 300.
answered=0
shown=
for _ in $(seq 300); do
    kill -0 "$player_pid" 2>/dev/null || break
    for w in $(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null || true); do
        name=$(xdotool getwindowname "$w" 2>/dev/null || true)
        case "$name" in
        Information | Confirm)
            xdotool windowfocus --sync "$w" key Return 2>/dev/null && answered=$((answered + 1))
            sleep 0.3
            ;;
        Error)
            fail "the player showed an error box"
            xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
            ;;
        *)
            if xwininfo -id "$w" | grep -q 'Width: 470' && xwininfo -id "$w" | grep -q 'Height: 300'; then
                shown=$w
            fi
            ;;
        esac
    done
    [ -n "$shown" ] && [ "$answered" -ge 3 ] && break
    sleep 0.1
done
kill -0 "$player_pid" 2>/dev/null || fail "the player ended early"
[ "$answered" -ge 3 ] && ok "answered the first run's $answered questions" ||
    fail "the first run asked $answered questions, not 3"
[ -n "$shown" ] && ok "the window shows, wearing Ember" || fail "no 470 x 300 window of the player"
sleep 0.5 # what the shown window's first turns write
kill "$player_pid" 2>/dev/null || true
wait "$player_pid" 2>/dev/null || true
player_pid=

# --- what the player left, and where ------------------------------------
data="$home/.local/share/vimbo"
for skin in Ember Glass; do
    for ext in ssk bmp; do
        cmp -s "$root/usr/share/vimbo/Skins/$skin.$ext" "$data/Skins/$skin.$ext" ||
            fail "Skins/$skin.$ext is not the shipped one"
    done
done
cmp -s "$root/usr/share/vimbo/Skins/Glass.msk" "$data/Skins/Glass.msk" || fail "Skins/Glass.msk was not copied"
ok "the shipped skins are in $data/Skins: $(cd "$data/Skins" && echo *.ssk)"
[[ "$(stat -c %A "$data/Skins/Glass.ssk")" == -rw* ]] || fail "the copied Glass.ssk is not the user's to change"
[ "$(stat -c %s "$data/Skins/Ember.msk" 2>/dev/null || echo 0)" -gt 4 ] &&
    ok "the player wrote Ember's mask into the user's Skins/" || fail "no mask made for Ember"
[ -d "$data/Lyrics" ] || fail "no Lyrics/ in $data"
[ -f "$data/mp3dec.dll" ] || fail "no mp3dec.dll in $data"
user_entry="$home/.local/share/applications/vimbo.desktop"
grep -qx "Exec=$root/usr/bin/vimbo %F" "$user_entry" 2>/dev/null &&
    ok "the user's desktop entry starts the unpacked executable" ||
    fail "the user's desktop entry: $(grep Exec= "$user_entry" 2>/dev/null || echo missing)"
cmp -s "$root/usr/share/mime/packages/vimbo.xml" "$home/.local/share/mime/packages/vimbo.xml" &&
    ok "the user's MIME package is the installed one" || fail "the user's MIME package differs from the installed one"

# Root may write anywhere; an installed player still keeps its files out of
# its prefix. (No display needed: nothing here looks at the window.)
roothome="$work/roothome"
mkdir -p "$roothome/.config/vimbo" "$work/rootrun"
chmod 700 "$work/rootrun"
"$build/tests/vimbo-storetool" "$roothome/.config/vimbo/registry.db" set FirstRun2 no
env -i HOME="$roothome" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/rootrun" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy VIMBO_NP_PORT=0 \
    "$root/usr/bin/vimbo" >"$work/player-root.log" 2>&1 &
player_pid=$!
for _ in $(seq 100); do
    [ -f "$roothome/.local/share/vimbo/Skins/Default.msk" ] && break
    sleep 0.1
done
kill "$player_pid" 2>/dev/null || true
wait "$player_pid" 2>/dev/null || true
player_pid=
[ -f "$roothome/.local/share/vimbo/Skins/Glass.ssk" ] && ok "run by root, the player keeps its skins in root's data folder" ||
    { cat "$work/player-root.log" >&2; fail "run by root: no skins in root's data folder"; }

chmod -R u+w "$root"
snapshot >"$work/after"
diff -u "$work/before" "$work/after" >&2 && ok "nothing written into the unpacked tree" ||
    fail "the unpacked tree changed"

# --- lintian -------------------------------------------------------------
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/  /' || true
grep -q '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings" || ok "lintian: no E: or W: line"

# --- the installed package, run by an ordinary user ---------------------
# The grant lives in an extended attribute of /usr/bin's file system and is
# honoured only where new privileges may be gained: a container may offer
# neither. Tried first on a copy of cat, as the user the check runs as.
file_capabilities_work() {
    local probe=/usr/bin/vimbo-capprobe.$$
    cp /bin/cat "$probe" || return 1
    local effective=
    if setcap cap_net_bind_service=+ep "$probe" 2>/dev/null; then
        effective=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$probe" /proc/self/status 2>/dev/null |
            sed -n 's/^CapEff:\s*//p')
    fi
    rm -f "$probe"
    [ -n "$effective" ] && [ "$((16#$effective))" -ne 0 ]
}

check_installed() {
    if ! file_capabilities_work; then
        ok "skipped: file capabilities do not take effect on this machine, so the installed player cannot be checked on port 120"
        return
    fi
    if dpkg-query -W -f='${Status}' vimbo 2>/dev/null | grep -q 'install ok installed'; then
        fail "vimbo is installed here already; this check would replace it"
        return
    fi
    if (exec 3<>/dev/tcp/127.0.0.1/120) 2>/dev/null; then
        fail "something listens on port 120 already"
        return
    fi
    installed=yes
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; return; }
    local caps
    caps=$(getcap /usr/bin/vimbo)
    [[ "$caps" == *cap_net_bind_service*ep* ]] && ok "postinst granted: $caps" ||
        fail "postinst granted no cap_net_bind_service: '$caps'"
    # Without setcap the package installs all the same, saying why port 120
    # will not be served.
    if env PATH=/nonexistent /bin/sh /var/lib/dpkg/info/vimbo.postinst configure >"$work/postinst.log" 2>&1 &&
        grep -q 'setcap (libcap2-bin) is not installed' "$work/postinst.log"; then
        ok "postinst without setcap: $(cat "$work/postinst.log")"
    else
        cat "$work/postinst.log" >&2
        fail "postinst without setcap"
    fi

    checker=vimbo-check-$$
    local home2="$work/checker" run2="$work/checker-run"
    useradd --no-create-home --home-dir "$home2" --shell /usr/sbin/nologin --user-group "$checker"
    mkdir -p "$home2/.config/vimbo" "$run2"
    "$build/tests/vimbo-storetool" "$home2/.config/vimbo/registry.db" set FirstRun2 no
    chown -R "$checker:$checker" "$home2" "$run2"
    chmod 700 "$run2"
    local as_checker=(setpriv --reuid="$checker" --regid="$checker" --init-groups
        env -i HOME="$home2" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run2" LANG=C.UTF-8
        DBUS_SESSION_BUS_ADDRESS="unix:path=$run2/bus")
    "${as_checker[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$run2/bus" \
        >"$work/bus.log" 2>&1 &
    bus_pid=$!
    # LD_LIBRARY_PATH stands for what secure execution throws away: the
    # player must not need it, nor anything like it. Four starts at once, as
    # a quick double-open makes them: whichever becomes the player serves the
    # port, the others hand over and end.
    local starts=()
    for _ in 1 2 3 4; do
        "${as_checker[@]}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
            LD_LIBRARY_PATH=/nonexistent /usr/bin/vimbo >>"$work/installed.log" 2>&1 &
        starts+=($!)
    done
    extra_pids="${starts[*]}"
    local answer= alive=
    for _ in $(seq 150); do
        alive=
        for p in "${starts[@]}"; do kill -0 "$p" 2>/dev/null && alive+=" $p"; done
        [ -n "$alive" ] || break
        for p in $alive; do
            for w in $(xdotool search --onlyvisible --pid "$p" 2>/dev/null || true); do
                [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Error ] && fail "the installed player showed an error box"
            done
        done
        answer=$(exec 2>/dev/null 3<>/dev/tcp/127.0.0.1/120 && printf 'GET / HTTP/1.0\r\n\r\n' >&3 &&
            timeout 10 cat <&3 | head -c 64 | od -An -c | tr -d ' \n') 2>/dev/null || true
        [ -n "$answer" ] && break
        sleep 0.2
    done
    [[ "$answer" == HTTP/1.1200* ]] && ok "the installed player, run by $checker, answers on 127.0.0.1:120" ||
        { cat "$work/installed.log" >&2; fail "no picture on port 120 from the installed player: '$answer'"; }
    # The starts that handed over are gone; the one left is the player.
    for _ in $(seq 100); do
        alive=
        for p in "${starts[@]}"; do kill -0 "$p" 2>/dev/null && alive+=" $p"; done
        [ "$(wc -w <<<"$alive")" -le 1 ] && break
        sleep 0.1
    done
    player_pid=${alive# }
    [ "$(wc -w <<<"$alive")" = 1 ] && ok "of four starts at once, one player runs" ||
        fail "of four starts at once, these run: '$alive'"
    # The capability put it in secure execution (AT_SECURE, 23, is 1 in its
    # auxiliary vector), and it gave the capability up once its port was bound.
    od -An -v -tu8 -w16 "/proc/$player_pid/auxv" 2>/dev/null | grep -Eq '^ +23 +1$' &&
        ok "it runs in secure-execution mode" || fail "it does not run in secure-execution mode"
    [ "$(grep -Ec '^Cap(Prm|Eff):\s*0+$' "/proc/$player_pid/status" 2>/dev/null)" = 2 ] &&
        ok "it has given its capability up" ||
        fail "it still holds: $(grep -E '^Cap(Prm|Eff)' "/proc/$player_pid/status" 2>/dev/null | tr '\n' ' ')"
    grep -q "$home2/.local/share/vimbo/mp3dec.dll" "/proc/$player_pid/maps" 2>/dev/null &&
        ok "it loaded its decoder from $home2/.local/share/vimbo" || fail "its decoder library is not loaded"
    [ -f "$home2/.local/share/vimbo/Skins/Glass.ssk" ] && ok "it copied the shipped skins" ||
        fail "no shipped skins in its data folder"
    "${as_checker[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.ListNames 2>/dev/null | grep -q '"org.mpris.MediaPlayer2.vimbo"' &&
        ok "it is on the session bus as org.mpris.MediaPlayer2.vimbo" || fail "it is not on the session bus"
    kill "$player_pid" $extra_pids 2>/dev/null || true
    wait "$player_pid" $extra_pids 2>/dev/null || true
    player_pid= extra_pids=
    # The capability is for port 120: a user who names port 80 gets the
    # message of a player without it.
    if ! (exec 2>/dev/null 3<>/dev/tcp/127.0.0.1/80); then
        "${as_checker[@]}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy VIMBO_NP_PORT=80 \
            /usr/bin/vimbo >"$work/installed80.log" 2>&1 &
        player_pid=$!
        local refused=
        for _ in $(seq 150); do
            for w in $(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null || true); do
                [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Error ] && refused=yes
            done
            [ -n "$refused" ] && break
            sleep 0.2
        done
        [ -n "$refused" ] && ! (exec 2>/dev/null 3<>/dev/tcp/127.0.0.1/80) &&
            ok "asked for port 80, it says it cannot serve it" || fail "asked for port 80: $(cat "$work/installed80.log")"
        kill "$player_pid" 2>/dev/null || true
        wait "$player_pid" 2>/dev/null || true
        player_pid=
    fi
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
    bus_pid=
    dpkg -P vimbo >/dev/null && installed= && ok "purged"
    userdel "$checker" && checker=
}
check_installed

if [ "$failures" -ne 0 ]; then
    echo "--- player's output" >&2
    cat "$work/player.log" >&2
    echo "--- the display's output" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
echo "package check: passed"
