# Sourced (POSIX sh) by tools/test, tools/play and tools/wine-run before they start Wine.
#   wine_environment PREFIX  exports Wine's settings for the project (PREFIX unless WINEPREFIX is
#                            set) and a UTF-8 character set whatever the caller's locale is.
wine_environment() {
  : "${WINEDEBUG:=-all}"
  : "${WINEPREFIX:=$1}"
  : "${WINEDLLOVERRIDES:=winemenubuilder.exe=d;mscoree=d;mshtml=d}"
  export WINEDEBUG WINEPREFIX WINEDLLOVERRIDES
  utf8_locale
}

# Wine turns Windows file names into Unix ones through the locale's character set: without a
# UTF-8 one (LANG unset under su -, ssh, cron, a container) it cannot create "été 水.bin". Only
# the character set is changed. Wine takes the user's locale, the one the game picks its
# language from, from LC_MESSAGES, so that keeps the language the caller's locale names, as long
# as the machine has that locale (without it, Wine sees no language either, whatever we do).
utf8_locale() {
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] && return 0
  _lang=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
  unset LC_ALL
  export LC_CTYPE=C.UTF-8
  # Only a locale the machine has: bash warns at an assignment of one it lacks.
  [ -z "$_lang" ] || [ -n "$(LC_ALL="$_lang" locale 2>&1 >/dev/null)" ] || export LC_MESSAGES="$_lang"
  # One category the machine has no locale for sends all of them back to C, the character set
  # too; French is then out of reach for Wine anyway.
  [ -z "$(locale 2>&1 >/dev/null)" ] || export LC_ALL=C.UTF-8
  unset _lang
}
