#include "app/InterruptCuts.h"

#include <map>
#include <mutex>
#include <utility>

namespace Receiver {

namespace {

// The cuts run under the mutex, so that remove() never returns while its
// cut runs; a cut takes no lock that is held while a cut is added or removed.
struct Registry
{
    std::mutex mutex;
    std::map<int, InterruptCuts::Cut> cuts;
    int lastId = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

int InterruptCuts::add(Cut cut)
{
    Registry& cuts = registry();
    std::lock_guard<std::mutex> lock(cuts.mutex);
    const int id = ++cuts.lastId;
    cuts.cuts.emplace(id, std::move(cut));
    return id;
}

void InterruptCuts::remove(int id)
{
    Registry& cuts = registry();
    std::lock_guard<std::mutex> lock(cuts.mutex);
    cuts.cuts.erase(id);
}

void InterruptCuts::cutAll()
{
    Registry& cuts = registry();
    std::lock_guard<std::mutex> lock(cuts.mutex);
    for (const auto& entry : cuts.cuts) {
        if (entry.second)
            entry.second();
    }
}

} // namespace Receiver
