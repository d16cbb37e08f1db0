/*
 * Starts a game straight from the command line when --game, and optionally --game-mode, name
 * something that can run. The arguments are collected first, then the game is resolved against the
 * registered games and the mode against that game's mods. If either cannot be resolved, the
 * choices are printed to stderr and nothing starts. ROM validity comes from the results of
 * scan_stored_roms, so the scan has to come first.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/mod_access.h"
#include "kalvo/rom.h"

namespace kalvo {

namespace {

// One line per registered game: its mod game id, display name, and whether its
// stored ROM is missing.
void print_game_list() {
    for (const GameRegistration* game : registered_games()) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game->mod_game_id.c_str(), game->display_name.c_str(),
                     has_valid_stored_rom(game->game_id) ? "" : " (No ROM)");
    }
}

bool mod_is_enabled(const std::string& mod_id) {
    return mod_enabled_by_user(mod_id) || mod_enabled_by_dependency(mod_id);
}

// One line per custom game mode of the game: its id, display name, and whether
// it is disabled.
void print_mode_list(const std::vector<mods::ModSummary>& mods) {
    for (const mods::ModSummary& mod : mods) {
        if (!mod.custom_gamemode) continue;
        std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                     mod_is_enabled(mod.mod_id) ? "" : " (Disabled)");
    }
}

}  // namespace

// Unknown arguments are ignored, and a repeated option keeps its last value. Options may come in
// either order, because nothing is resolved until the loop ends.
void handle_runtime_arguments(int argc, const char* const* argv) {
    std::optional<std::string> requested_game;
    std::optional<std::string> requested_mode;
    bool mode_without_value = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--game") {
            if (i + 1 < argc) {
                // The next argument is taken as the value whatever it looks like, so "--game
                // --game-mode" asks for a game called "--game-mode".
                requested_game = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_game_list();
            }
        } else if (argument == "--game-mode") {
            if (i + 1 < argc) requested_mode = argv[++i];
            else mode_without_value = true;
        }
    }

    if (!requested_game) {
        if (mode_without_value) {
            std::fprintf(stderr,
                         "No argument was specified for the game mode. The game must be specified first to show the "
                         "options.\n");
        }
        return;
    }

    std::optional<std::string> selected;
    for (const GameRegistration* game : registered_games()) {
        // Users name a game by its mod game id, while ROM lookup and launch use game_id; selected
        // carries the latter.
        if (game->mod_game_id != *requested_game) continue;
        if (has_valid_stored_rom(game->game_id)) selected = game->game_id;
        else
            std::fprintf(stderr,
                         "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                         requested_game->c_str());
        // Only the first game with this id is considered. Without a valid ROM, selected stays
        // empty and the list of games is printed as well.
        break;
    }
    if (!selected) {
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", requested_game->c_str());
        print_game_list();
        return;
    }

    // Stays empty when no mode was asked for, and is passed to start_game_by_id that way.
    std::string mode;
    if (requested_mode) {
        const std::vector<mods::ModSummary> mods = game_mod_details(*requested_game);
        std::optional<std::string> taken;
        for (const mods::ModSummary& mod : mods) {
            // A mod with the right id that is not a custom game mode is passed over, so it ends up
            // reported as not available.
            if (mod.mod_id != *requested_mode || !mod.custom_gamemode) continue;
            if (mod_is_enabled(mod.mod_id)) taken = mod.mod_id;
            else
                std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                             requested_mode->c_str());
            break;
        }
        if (!taken) {
            std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n",
                         requested_mode->c_str());
            print_mode_list(mods);
            return;
        }
        mode = *taken;
    } else if (mode_without_value) {
        std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
        print_mode_list(game_mod_details(*requested_game));
        return;
    }
    start_game_by_id(*selected, mode);
}

}  // namespace kalvo
