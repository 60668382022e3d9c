# fish completion for rivuvud: module files (the player has no options).

complete -c rivuvud -f -k -a "(__fish_complete_suffix .nuv)"
