#pragma once
// Runs HTTP operations with at most a given number at a time, in the order
// they were added. Operations keep running when the queue object goes away.
#include <cstddef>
#include <memory>
#include <vector>

namespace qv {

class HttpOperation;

class HttpOperationQueue {
public:
    // The limit that -1 (the default) stands for.
    static constexpr int DefaultConcurrentOperationLimit = 6;

    HttpOperationQueue();
    ~HttpOperationQueue();
    HttpOperationQueue(const HttpOperationQueue&) = delete;
    HttpOperationQueue& operator=(const HttpOperationQueue&) = delete;

    // -1 for the default limit; values below 1 otherwise count as 1.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void addOperation(std::shared_ptr<HttpOperation> operation);
    void cancelAllOperations();
    // Operations waiting or running.
    size_t operationCount() const;
    std::vector<std::shared_ptr<HttpOperation>> operations() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qv
