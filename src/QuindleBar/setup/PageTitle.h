#pragma once
// The title block of every set-up page: the page's title in bold over one paragraph that wraps
// over as many lines as it needs.
//
//   column->addWidget(new PageTitle("Keyboard", "Quindle notices when you're at the Mac..."));

#include <string>

#include <QWidget>

class QLabel;

namespace quindle {

class PageTitle : public QWidget {
public:
    PageTitle(const std::string& title, const std::string& intro, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* introLabel() const { return intro_; }

private:
    QLabel* title_;
    QLabel* intro_;
};

}  // namespace quindle
