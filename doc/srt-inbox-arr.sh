#!/bin/bash
# A custom script for Sonarr or Radarr (Settings > Connect > Custom Script, with
# "On Import" and "On Upgrade"): once a release is imported, translates the
# subtitles imported beside its video file, and writes each translation beside
# them, named for Plex, Jellyfin and Kodi ("Film (1998).es.srt").
#
# Set through the environment of Sonarr or Radarr, or edited here:
#   SRT_INBOX          the program (srt-inbox)
#   SRT_INBOX_SERVER   the server's translation address (http://127.0.0.1:5000/translate)
#   SRT_INBOX_SOURCE   the language of the subtitles to translate (en)
#   SRT_INBOX_TARGETS  the languages to translate into, separated by commas (es)
#   SRT_INBOX_OPTIONS  more options, separated by spaces (--sentences --max_line_length 42)
#
# The subtitles taken are those named after the video with the source language
# ("Film (1998).en.srt", "Film (1998).en.forced.srt"), or, when there is none,
# the one named after the video alone ("Film (1998).srt"); SubRip, WebVTT and ASS.
# The status is srt-inbox's: 0 when every subtitle got every translation.
set -u

program=${SRT_INBOX:-srt-inbox}
server=${SRT_INBOX_SERVER:-http://127.0.0.1:5000/translate}
source_lang=${SRT_INBOX_SOURCE:-en}
targets=${SRT_INBOX_TARGETS:-es}
read -r -a more <<<"${SRT_INBOX_OPTIONS:-}"

event=${sonarr_eventtype:-${radarr_eventtype:-}}
video=${sonarr_episodefile_path:-${radarr_moviefile_path:-}}

case $event in
Test) exit 0 ;;   # the button "Test" in the settings
Download) ;;      # an import, or an upgrade
*) exit 0 ;;      # grabs, renames, deletions: nothing to translate
esac
if [ -z "$video" ]; then
    echo "srt-inbox-arr : aucun fichier vidéo dans l'environnement (sonarr_episodefile_path ou radarr_moviefile_path)" >&2
    exit 1
fi

base=${video%.*}
shopt -s nullglob
subtitles=()
for extension in srt vtt ass ssa; do
    for subtitle in "$base.$source_lang.$extension" "$base.$source_lang".*."$extension"; do
        [ -f "$subtitle" ] && subtitles+=("$subtitle")
    done
done
if [ ${#subtitles[@]} -eq 0 ]; then
    for extension in srt vtt ass ssa; do
        [ -f "$base.$extension" ] && subtitles+=("$base.$extension")
    done
fi
[ ${#subtitles[@]} -eq 0 ] && exit 0  # no subtitle came with this release

exec "$program" --libretrad_api_url "$server" --source_lang "$source_lang" --target_lang "$targets" \
    --name_pattern '{title}.{lang}{flags}.{ext}' --formats srt,vtt,ass "${more[@]+"${more[@]}"}" -- "${subtitles[@]}"
