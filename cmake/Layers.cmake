# The layers of the system, lowest first (see cmake/KivLayers.cmake): the
# platform stand-ins in levels of their own, then the logging interface every
# module logs through, then each folder of modules, then the programs' own
# modules. docs/architecture.md draws the same picture; change both together.
kiv_layer(stand-ins-1 MODULES Accessibility Errors PropertyList SharedLibrary SystemLog Unicode UUID)
kiv_layer(stand-ins-2 MODULES AttributedText Coding Dispatch Keychain Reactive)
kiv_layer(stand-ins-3 MODULES FileSystem Highlighter Observation URL)
kiv_layer(stand-ins-4 MODULES Bundles Defaults HTTP Process)
kiv_layer(stand-ins-5 MODULES EditorKit Workspace XPC)
kiv_layer(stand-ins-6 MODULES EditorHost)
# A stand-in that no level names has no layer, so each new one is placed here.
kiv_layer(logging MODULES LoggingServiceInterface)
kiv_layer(foundations FOLDERS app/modules/foundations)
kiv_layer(serviceInterfaces FOLDERS app/modules/serviceInterfaces)
kiv_layer(services FOLDERS app/modules/services)
kiv_layer(programs FOLDERS app/extension app/launcher)
