#include "core/backends/default/index/vector_index_host.h"

#include <map>
#include <mutex>

namespace nuxo::core {
namespace {

struct VectorIndexHosts {
  std::mutex lock;
  std::map<const Database*, std::shared_ptr<VectorIndexHost>> by_handle;
};

// Never destroyed: a host may close its last handle from its own exit
// handler or static destructor, after this file's statics would be gone.
VectorIndexHosts& vector_index_hosts() {
  static VectorIndexHosts* const hosts = new VectorIndexHosts;
  return *hosts;
}

}  // namespace

std::shared_ptr<VectorIndexHost> vector_index_host(const Database& db) {
  VectorIndexHosts& hosts = vector_index_hosts();
  std::lock_guard<std::mutex> hold(hosts.lock);
  auto& host = hosts.by_handle[&db];
  if (!host) host = std::make_shared<VectorIndexHost>();
  return host;
}

void forget_vector_index_host(const Database& db) {
  std::shared_ptr<VectorIndexHost> gone;
  {
    VectorIndexHosts& hosts = vector_index_hosts();
    std::lock_guard<std::mutex> hold(hosts.lock);
    auto it = hosts.by_handle.find(&db);
    if (it == hosts.by_handle.end()) return;
    gone = std::move(it->second);
    hosts.by_handle.erase(it);
  }
  // Released outside the lock: the embedders' release functions call the host.
}

}  // namespace nuxo::core
