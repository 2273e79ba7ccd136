#pragma once

class QCoreApplication;

// Qt's own widgets (standard buttons, file dialogs, context menus of line edits) read Chinese like
// the rest of the program. Looks beside the program first, then in Qt's translation folder;
// returns false when no translation was found, and the widgets stay in English.
bool installQtTranslation(QCoreApplication *app);
