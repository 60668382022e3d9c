# fish completion for nuvtool: its subcommands, each one's options, the values
# some options take, and file names by extension.

set -l subcommands export info length opl-script play render trace
complete -c nuvtool -f
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print help and exit'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -l version -d 'Print the version and exit'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a export -d "Write a module's register stream as VGM or DRO"
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a info -d 'Show what modules hold and how long they play'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a length -d 'Show how long modules play and where they loop'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a opl-script -d 'Run a chip register script and write the raw chip output'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a play -d 'Play modules in the terminal'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a render -d 'Render modules to audio files or a pipe'
complete -c nuvtool -n "not __fish_seen_subcommand_from $subcommands" -a trace -d 'Print every port operation of the player for one module'

complete -c nuvtool -n "__fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print help and exit'
# Modules, for every subcommand that reads them.
complete -c nuvtool -n "__fish_seen_subcommand_from info length render export trace play" -k -a "(__fish_complete_suffix .nuv)"

complete -c nuvtool -n "__fish_seen_subcommand_from info length" -l json -d 'Print JSON'

complete -c nuvtool -n "__fish_seen_subcommand_from render" -s o -l output -r -k -a "(__fish_complete_suffix .wav .flac .ogg .opus .aiff .raw)" -d 'Output file, - for standard output'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l out-dir -r -a "(__fish_complete_directories)" -d 'An existing folder for the outputs'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l format -x -a "wav flac ogg opus aiff raw" -d 'Audio format'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l rate -x -a "native 22050 44100 48000 96000" -d 'Sample rate in Hz, or native'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l loops -x -d 'Play the looping part N times'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l seconds -x -d 'Render exactly this many seconds'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l fade -x -d 'Fade-out in seconds'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l mute -x -d 'Tracks to silence'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l solo -x -d 'The only tracks to hear'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l stems -d 'One file per sounding track'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l no-tags -d 'Leave the tags out'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -s f -l force -d 'Replace output files that exist'
complete -c nuvtool -n "__fish_seen_subcommand_from render" -l jobs -x -d 'Renders at once'

complete -c nuvtool -n "__fish_seen_subcommand_from export" -s o -l output -r -k -a "(__fish_complete_suffix .vgm .vgz .dro)" -d 'Output file, - for standard output'
complete -c nuvtool -n "__fish_seen_subcommand_from export" -l format -x -a "vgm vgz dro" -d 'Register stream format'
complete -c nuvtool -n "__fish_seen_subcommand_from export" -l loops -x -d 'Times the repeating period is written'
complete -c nuvtool -n "__fish_seen_subcommand_from export" -l seconds -x -d 'Export exactly this many seconds'
complete -c nuvtool -n "__fish_seen_subcommand_from export" -s f -l force -d 'Replace an output file that exists'

complete -c nuvtool -n "__fish_seen_subcommand_from trace" -l ticks -x -d 'Timer ticks to play'
complete -c nuvtool -n "__fish_seen_subcommand_from trace" -l clocks -d 'Start each line with its timer clock'

complete -c nuvtool -n "__fish_seen_subcommand_from opl-script" -F
complete -c nuvtool -n "__fish_seen_subcommand_from opl-script" -s o -l output -r -F -d 'Output file, - for standard output'
complete -c nuvtool -n "__fish_seen_subcommand_from opl-script" -s f -l force -d 'Replace an output file that exists'

complete -c nuvtool -n "__fish_seen_subcommand_from play" -l loops -x -d 'Play the looping part N times, 0 for ever'
complete -c nuvtool -n "__fish_seen_subcommand_from play" -l fade -x -d 'Fade-out after the last loop, in seconds'
complete -c nuvtool -n "__fish_seen_subcommand_from play" -l shuffle -d 'Play the files in a random order'
complete -c nuvtool -n "__fish_seen_subcommand_from play" -l start -x -d 'Start each song at this time'
complete -c nuvtool -n "__fish_seen_subcommand_from play" -l volume -x -d 'Volume in decibels'
complete -c nuvtool -n "__fish_seen_subcommand_from play" -l no-ui -d 'One status line per song'
