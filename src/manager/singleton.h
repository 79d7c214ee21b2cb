// A base that publishes the one object of a class process-wide (per module).
#ifndef RESPACK_MANAGER_SINGLETON_H_
#define RESPACK_MANAGER_SINGLETON_H_

template <class T>
class CSingleton {
 public:
  // The published object, or null while none exists.
  static T* Instance() { return instance_; }

 protected:
  // Publishes the object before anything else in its construction runs, so that code run during
  // construction already finds it; destruction (also of a construction abandoned part-way) clears
  // it.
  CSingleton() { instance_ = static_cast<T*>(this); }
  ~CSingleton() { instance_ = nullptr; }
  CSingleton(const CSingleton&) = delete;
  CSingleton& operator=(const CSingleton&) = delete;

 private:
  static inline T* instance_ = nullptr;
};

#endif  // RESPACK_MANAGER_SINGLETON_H_
