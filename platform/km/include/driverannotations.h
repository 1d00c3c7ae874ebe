// The annotations of a driver's IRQL and call rules, which the WDK's code analysis reads. Compilers ignore
// them; here they expand to nothing, and the stand-in checks the rules at run time instead (PAGED_CODE, the
// verifier).
#pragma once

#define _IRQL_requires_(irql)
#define _IRQL_requires_max_(irql)
#define _IRQL_requires_min_(irql)
#define _IRQL_requires_same_
#define _IRQL_raises_(irql)
#define _IRQL_saves_
#define _IRQL_restores_
#define _Function_class_(name)
#define _Use_decl_annotations_
#define _Requires_lock_held_(lock)
#define _Requires_lock_not_held_(lock)
#define _Acquires_lock_(lock)
#define _Releases_lock_(lock)
