#!/bin/sh
# Starts a wineserver that outlives this script by 30 seconds and creates the prefix.
# Every stream is redirected: Wine's background processes would otherwise hold
# CTest's pipes open and keep it waiting.
set -e
mkdir -p "$WINEPREFIX"
wineserver -p30 </dev/null >/dev/null 2>&1
wine wineboot </dev/null >wineboot.log 2>&1
