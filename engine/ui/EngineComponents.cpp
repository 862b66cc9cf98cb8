namespace Engine::detail {

void RegisterEngineComponents() {}

} // namespace Engine::detail
