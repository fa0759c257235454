/*
 * Runs Argon2id hashing and verification on a WorkPool owned by the hasher, and reads back the
 * result each pool job writes. The constructor queues a dummy hash as the pool's first job. Verify
 * uses that dummy when no stored hash is given, and Hash makes fresh hashes. When the pool does
 * not admit a job, either call returns a busy error asking for a retry after one second.
 */
#include "usecase/password_hasher.hpp"

#include <exception>
#include <future>

#include "common/crypto.hpp"
#include "common/work_pool.hpp"

namespace taruvo::usecase {

namespace {

std::unexpected<Error> busy() { return fail(Error::busy(std::chrono::seconds(1))); }

class pooledPasswordHasher final : public PasswordHasher {
public:
    pooledPasswordHasher(unsigned workers, unsigned capacity) : pool_(workers, capacity) {
        // The dummy is the pool's first job, so start-up does not wait for
        // it and no verification can run before it exists.
        auto made = std::make_shared<std::promise<std::string>>();
        // A shared_future lets every verifying thread call get on the same dummy, and get waits
        // until the first job has set it.
        dummy_hash_ = made->get_future().share();
        pool_.Post([made] {
            try {
                made->set_value(crypto::hash_password(crypto::random_token()));
            } catch (...) {
                // A failure while making the dummy is kept in the promise and rethrown by every
                // later get in Verify.
                made->set_exception(std::current_exception());
            }
        });
    }

    Result<bool> Verify(const std::optional<std::string>& stored_hash, const std::string& typed,
                        std::chrono::milliseconds patience) override {
        Result<bool> outcome = false;
        bool admitted = pool_.TryRun(
            [&] {
            try {
                const std::string& hash = stored_hash ? *stored_hash : dummy_hash_.get();
                // The && with has_value makes every dummy check false, even if the typed text
                // happened to match the dummy.
                outcome = crypto::verify_password_hash(hash, typed) && stored_hash.has_value();
            } catch (const std::exception& e) {
                outcome = fail(Error::internal(std::string("password check failed: ") + e.what()));
            }
            },
            patience);
        if (!admitted) return busy();
        return outcome;
    }

    Result<std::string> Hash(const std::string& password) override {
        Result<std::string> outcome = fail(Error::internal("password hash not made"));
        bool admitted = pool_.TryRun([&] {
            try {
                outcome = crypto::hash_password(password);
            } catch (const std::exception& e) {
                outcome = fail(Error::internal(std::string("password hash failed: ") + e.what()));
            }
        });
        if (!admitted) return busy();
        return outcome;
    }

private:
    std::shared_future<std::string> dummy_hash_;
    WorkPool pool_;  // last: its threads stop before the members they use go
};

}  // namespace

std::shared_ptr<PasswordHasher> NewPooledPasswordHasher(unsigned workers, unsigned capacity) {
    return std::make_shared<pooledPasswordHasher>(workers, capacity);
}

}  // namespace taruvo::usecase
