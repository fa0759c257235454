// taruvo reset-admin-password: a new password for an administrator who can
// no longer sign in, hashed and checked by the same rules as a change made
// in the administrator's pages. Every login of the account ends with it: the
// one who lost the password (or took it) is signed out everywhere.
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "common/crypto.hpp"
#include "repository/user_repository.hpp"
#include "usecase/password_hasher.hpp"
#include "usecase/user_usecase.hpp"

namespace taruvo::cli {

namespace {

constexpr std::chrono::minutes kDeadline{1};

// One line of standard input without its line end; nullopt at its end.
std::optional<std::string> read_line() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asked on the terminal with echo off, the terminal restored afterwards.
std::optional<std::string> ask_hidden(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool hidden = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = read_line();
    if (hidden) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

// Asked twice on a terminal; a script gives it once on standard input.
Result<std::string> new_password(const std::string& username) {
    if (!::isatty(STDIN_FILENO)) {
        auto line = read_line();
        if (!line) return fail(Error::invalid("password baru tidak diberikan di standard input"));
        return *line;
    }
    auto first = ask_hidden("Password baru untuk " + username + ": ");
    if (!first) return fail(Error::invalid("password baru tidak diberikan"));
    auto again = ask_hidden("Ulangi password baru: ");
    if (!again || *again != *first) return fail(Error::invalid("kedua password tidak sama; password tidak diubah"));
    return *first;
}

}  // namespace

int ResetAdminPassword(const config::Config& cfg, const std::string& username) {
    if (auto owner = CheckRunningAsOwner(); !owner) return Complain(owner.error().message);
    const usecase::DataFolder data = DataFolderOf(cfg);
    auto database = OpenOperatorDatabase(cfg, data);
    if (!database) return Complain(database.error().message);
    crypto::init();

    auto users = database->users;
    const Context ctx(kDeadline);
    auto account = users->GetByUsername(ctx, username);
    if (!account) {
        if (account.error().kind == ErrorKind::NotFound)
            return Complain("akun '" + username + "' tidak ditemukan di " + ShownDatabase(cfg, data));
        return Complain("Gagal membaca akun: " + account.error().message);
    }
    auto password = new_password(account->Username);
    if (!password) return Complain(password.error().message);

    // The use case holds the rules: administrators only, at least four
    // characters, stored as an Argon2id hash. No login is kept: every login
    // of the account ends.
    auto user_uc = usecase::NewUserUsecase({.users = users, .hasher = usecase::NewPooledPasswordHasher(1, 1)});
    auto changed = user_uc->ChangeAdminPassword(
        ctx, {.id = account->ID, .old_password = "", .new_password = *password, .kept_login_hash = ""});
    if (!changed) return Complain(changed.error().message);
    Say("Password akun admin '{}' berhasil diubah.", account->Username);
    return 0;
}

}  // namespace taruvo::cli
