// A base that publishes the one object of a class process-wide (per module).
#ifndef RESPACK_MANAGER_SINGLETON_H_
#define RESPACK_MANAGER_SINGLETON_H_

#include <atomic>

namespace respack {

template <class T>
class CSingleton {
 public:
  // The published object, or null while none exists. May be called from any thread; an object
  // still under construction is already published (see the constructor), so code that must only
  // see a finished object checks that separately (GetInstance does).
  static T* Instance() { return instance_.load(std::memory_order_acquire); }

 protected:
  // Publishes the object before anything else in its construction runs, so that code run during
  // construction already finds it; destruction (also of a construction abandoned part-way) clears
  // it.
  CSingleton() { instance_.store(static_cast<T*>(this), std::memory_order_release); }
  ~CSingleton() { instance_.store(nullptr, std::memory_order_release); }
  CSingleton(const CSingleton&) = delete;
  CSingleton& operator=(const CSingleton&) = delete;

 private:
  static inline std::atomic<T*> instance_{nullptr};
};

}  // namespace respack

#endif  // RESPACK_MANAGER_SINGLETON_H_
